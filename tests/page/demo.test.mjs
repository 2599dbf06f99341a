// The demo edition: the page in a plain browser with "?demo=1".
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { fellesNettleser, demoside as nyDemoside } from './hjelp.mjs';

const felles = fellesNettleser();

const demoside = (sok) => nyDemoside(felles.nettleser, felles.sidefil, { sok });

describe('demo edition', () => {
  it('answers the whole promise API from sample data', async () => {
    const side = await demoside('?demo=1');
    const lovnad = side.evaluate(async () => {
      const api = bro();
      const meg = await api.hentMeg();
      const pakker = await api.hentPakker();
      const sett = await api.innstillingssett({ handling: 'liste' });
      await api.lagreInnstillinger({ versjon: 5, telemetri: false });
      return {
        erDemo: api === window.skarvlinBro && !window.skarvlinVert,
        kan: [api.kan('fjernKart'), api.kan('noe som ikke finnes')],
        orgs: meg.orgs.length,
        lokale: pakker.filter((p) => p.lokal).length,
        utenInventar: pakker.filter((p) => p.elementer === null).length,
        antall: pakker.length,
        nyereSkjema: sett.sett.some((s) => s.skjema_versjon > 5),
        lagret: JSON.parse(localStorage.getItem('sk-innstillinger')),
        lestIgjen: await api.hentInnstillinger(),
        harOrigo: (await api.vurderProsjekt(pakker[0], 25832, null)).harOrigo,
        prosjektKart: await api.prosjektKart(),
      };
    });
    await side.clock.runFor(5000);
    const r = await lovnad;
    assert.equal(r.erDemo, true);
    assert.deepEqual(r.kan, [true, true]);
    assert.equal(r.orgs, 1);
    assert.equal(r.antall, 4);
    assert.equal(r.lokale, 1);
    assert.equal(r.utenInventar, 1);
    assert.equal(r.nyereSkjema, true);
    assert.deepEqual(r.lagret, { versjon: 5, telemetri: false });
    assert.deepEqual(r.lestIgjen, r.lagret);
    assert.equal(r.harOrigo, false);
    assert.equal(r.prosjektKart.ider.length, 1, 'one map is seeded as imported');
  });

  it('reports an existing georeference with georef=eget', async () => {
    const side = await demoside('?demo=1&georef=eget');
    const lovnad = side.evaluate(async () => (await bro().vurderProsjekt({ epsg: 25832 }, 25832, null)).harOrigo);
    await side.clock.runFor(1000);
    assert.equal(await lovnad, true);
  });

  it('replays an import through the event dispatch, honouring the settings', async () => {
    const side = await demoside('?demo=1');
    await side.evaluate(() => {
      window.settHendelser = [];
      leggTilMottaker((h) => { window.settHendelser.push(h); return false; });
      window.importId = null;
      bro().importer('demo-1', {
        tema: { bygg: { pa: false }, terreng: { pa: true } },
        vis_3d_view: true,
        vis_2d_view: false,
        komb_mal: { '01 Plan': '3d' },
      }).then((id) => { window.importId = id; });
    });
    const typer = () => side.evaluate(() => window.settHendelser.map((h) => h.type + (h.kode ? ':' + h.kode : '')));
    await side.clock.runFor(600);
    assert.deepEqual(await typer(), ['fase:nedlasting', 'fase:kobler_til', 'fase:klargjor']);
    await side.clock.runFor(2900);
    assert.equal((await typer()).length, 3, 'the demo pauses after "klargjor"');
    await side.clock.runFor(10000);
    const hendelser = await side.evaluate(() => window.settHendelser);
    const importId = await side.evaluate(() => window.importId);
    assert.ok(hendelser.every((h) => h.request_id === importId));
    assert.equal(hendelser.at(-1).type, 'done');
    assert.ok(!hendelser.some((h) => h.type === 'progress' && h.tema === 'bygg'), 'buildings were switched off');
    assert.ok(hendelser.some((h) => h.type === 'progress' && h.tema === 'terreng'));
    assert.deepEqual(hendelser.filter((h) => h.type === 'visning').map((h) => h.navn), ['Skarvlin 3D']);
    assert.deepEqual(hendelser.find((h) => h.type === 'lagkomb').vist_i, ['01 Plan']);
    assert.equal(await side.evaluate(() => bro().gjeldendeImport()), null, '"done" ends the import');
  });

  it('says that it is the demo edition', async () => {
    const side = await demoside('?demo=1');
    await side.waitForFunction(() => document.body.dataset.bro === 'klar', null, { polling: 20 });
    assert.equal(await side.textContent('#status-tekst'), 'Demo edition with sample data.');
  });

  it('has a strip of jump buttons to the screens, the company account, an import and the error screen', async () => {
    const side = await demoside('?demo=1');
    await side.clock.runFor(500);
    const knapper = await side.locator('nav.demo-hopp button').allTextContents();
    assert.deepEqual(knapper, ['Sign-in', 'List', 'Settings', 'Help', 'Company account', 'Import', 'Error screen']);
    const skjermer = [];
    for (const tekst of knapper) {
      await side.click(`nav.demo-hopp button:text-is("${tekst}")`);
      await side.clock.runFor(tekst === 'Company account' ? 3000 : 600);
      skjermer.push(await side.evaluate(() => ({
        skjerm: document.body.dataset.skjerm,
        konto: window.skarvlinSide.aktivKontoId,
        bruker: window.skarvlinSide.bruker?.id ?? null,
        importerer: bro().gjeldendeImport() !== null,
      })));
    }
    assert.deepEqual(skjermer.map((s) => s.skjerm), ['login', 'liste', 'innstillinger', 'hjelp', 'liste', 'import', 'feil']);
    assert.deepEqual([skjermer[4].konto, skjermer[4].bruker], ['demo-org', 'demo-bruker']);
    assert.equal(skjermer[5].importerer, true, 'the import replay has started');
    assert.deepEqual(side.sidefeil, []);
  });

  it('is not switched on without the query key', async () => {
    const side = await demoside('');
    assert.equal(await side.evaluate(() => window.skarvlinBro ?? null), null);
    assert.equal(await side.locator('nav.demo-hopp').count(), 0);
  });
});
