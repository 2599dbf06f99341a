// One map's screen and the import journey against a fake engine: the
// placement check, origin fields, layers, replacing earlier imports, another
// coordinate system, the progress story, the receipt, "Try again" and removal.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { fellesNettleser, aapneSide, aapneMedMotor, frem } from './hjelp.mjs';

const felles = fellesNettleser();

const lagtre = { lag: [
  { navn: 'KART-TERRENG', dim: '3D', tema: 'terreng', antall: 1, noder: 10 },
  { navn: 'KART-BYGG-KONTEKST', dim: '3D', tema: 'bygg', antall: 5, noder: 50 },
  { navn: 'KART-EIENDOM-GRENSE', dim: '2D', tema: 'eiendom_grense', antall: 3, noder: 9 },
] };
const rad = (id, navn, ekstra) => ({ id, project_name: navn, created_at: '2026-11-02T09:00:00Z', area_km2: 0.01, epsg: 25832,
  bbox_min_e: 1000, bbox_min_n: 2000, bbox_max_e: 1400, bbox_max_n: 2300, file_sha256: 'ab',
  inventar: { elementer: 10000, nullpunkt: [1000, 2000], crs_navn: 'UTM 32', lagtre }, ...ekstra });

// A signed-in page with maps, a placement check that answers at once (its
// "forutsetning" counts the checks), and an export service the test shapes.
function oppsett(arg) {
  let kontroller = 0;
  let polls = 0;
  window.testverktoy.lagMotor({
    pakker: { type: 'pakker', pakker: arg.pakker },
    meg: { type: 'meg', id: 'u1', epost: 'k@x', orgs: [] },
    versjon: { type: 'versjon', installert: '0.10.1', nyeste: true },
    sett: { type: 'sett', sett: [] },
    inventar: arg.inventar === undefined ? null : arg.inventar,
    prosjektkontroll: (p) => {
      if (arg.kontrollFeil) return { type: 'error', kode: 'arg', melding: 'Mangler valg eller prosjektreferanse.' };
      if (arg.holdEtter !== undefined && kontroller >= arg.holdEtter) return null;
      kontroller += 1;
      return { type: 'prosjektkontroll', status: arg.konflikt ? 'conflict' : 'ok', harOrigo: false, epsg: p.epsg,
        nullpunkt: p.origo, forutsetning: 'ref-' + kontroller, melding: arg.konflikt ? 'Project is elsewhere.' : '' };
    },
    eksport: (p) => {
      if (p.handling === 'muligheter') {
        polls += 1;
        window.eksportSporsmal = (window.eksportSporsmal || []).concat(Date.now());
        if (!arg.eksport) return { type: 'eksport_muligheter', muligheter: { kan_eksportere: false } };
        const status = polls === 1 ? [] : [{ id: 'e1', epsg: 5110, status: arg.eksport.status, feil: arg.eksport.feil }];
        return arg.eksport.hold && polls > 1 ? null
          : { type: 'eksport_muligheter', muligheter: { kan_eksportere: true, alternativer: [{ epsg: 5110, navn: 'NTM 10' }], eksporter: status } };
      }
      if (p.handling === 'bestill') return { type: 'eksport_bestilt', eksport: { id: 'e1', epsg: Number(p.epsg), status: 'venter' } };
      return { type: 'eksport_kandidater', kandidater: [] };
    },
  }, {
    hentLagretNokkel: 'a.b.c',
    hentInnstillinger: JSON.stringify({ versjon: 5, profil: { id: 'u1', epost: 'k@x', orgs: [] }, ...(arg.innst || {}) }),
    hentProsjektInfo: JSON.stringify({ navn: 'P', sti: 'C:\\P.pln', utitlet: false }),
    prosjektKart: () => JSON.stringify({ ider: window.iProsjekt || arg.ider || [], umerkede: false }),
    hentAttributter: JSON.stringify({ dekkfyll: ['Foreground'], fyllmonstre: { Foreground: [255, 255, 255, 255, 255, 255, 255, 255] } }),
    fjernKart: arg.fjernSvar || '{"elementer":412,"lag":3,"visninger":0,"tomt":true}',
  });
  window.sendtImport = () => window.skarvlinVert.kall.filter((k) => k.navn === 'importerNativ').map((k) => JSON.parse(k.args[0]));
  window.importhendelse = (h) => {
    const id = window.sendtImport().at(-1).request_id;
    window.taHendelse({ ...h, request_id: id });
  };
}

async function aapneKart(arg, id = 'a') {
  const side = await aapneMedMotor(felles.nettleser, felles.sidefil, oppsett, arg);
  await frem(side, 200);
  await side.click(`.kort[data-id="${id}"]`);
  await frem(side, 50);
  return side;
}
const knapp = (side) => side.evaluate(() => {
  const k = document.getElementById('import-knapp');
  return [k.textContent, k.disabled];
});
const skjerm = (side) => side.evaluate(() => document.body.dataset.skjerm);

describe('estimate and modelled progress', () => {
  it('estimates from the element count and from samples, and models the bar', async () => {
    const side = await aapneSide(felles.nettleser, felles.sidefil);
    const r = await side.evaluate(() => {
      const sett = (prover) => localStorage.setItem('sk-import-ytelse-v2', JSON.stringify({ versjon: 2, prover }));
      localStorage.removeItem('sk-import-ytelse-v2');
      const ut = {
        uten: beregnImportEstimat({ id: 'x', elementer: 10000 }),
        utenTall: beregnImportEstimat({ id: 'x', elementer: null }),
        liten: beregnImportEstimat({ id: 'x', elementer: 1 }),
        stor: beregnImportEstimat({ id: 'x', elementer: 1e7 }),
        ved35: modellertImportProsent(35, 70),
        ved0: modellertImportProsent(0, 70),
        over: modellertImportProsent(140, 70),
        langtOver: modellertImportProsent(7000, 70),
      };
      sett([{ pakkeId: 'x', elementer: 10, sekunder: 30 }, { pakkeId: 'x', elementer: 10, sekunder: 60 },
        { pakkeId: 'x', elementer: 10, sekunder: 90 }, { pakkeId: 'x', elementer: 10, sekunder: 900 }]);
      ut.egne = beregnImportEstimat({ id: 'x', elementer: 10 });
      sett([{ pakkeId: 'y', elementer: 10000, sekunder: 100 }]);
      ut.andre = beregnImportEstimat({ id: 'x', elementer: 10000 });
      return ut;
    });
    assert.equal(r.uten, 70);
    assert.equal(r.utenTall, 75);
    assert.equal(r.liten, 22.0048);
    assert.equal(r.stor, 1800);
    assert.equal(r.ved35, 47);
    assert.equal(r.ved0, 2);
    assert.ok(Math.abs(r.over - (92 + 5 * (1 - Math.exp(-1.5)))) < 1e-9);
    assert.equal(r.langtOver, 97);
    assert.equal(r.egne, (60 * 1 + 90 * 2 + 900 * 3) / 6, 'the last three samples of the map, newest heaviest');
    assert.ok(Math.abs(r.andre - (0.12 * 70 + 0.88 * 100)) < 1e-9);
  });
});

describe('map screen', () => {
  it('names layers as Archicad will', async () => {
    const side = await aapneSide(felles.nettleser, felles.sidefil);
    const tilfeller = [
      ['KART-TERRENG', true, 'Skarvlin 3D - Terreng'],
      ['KART-VEG-FORTAU-ANSLAG', true, 'Skarvlin 3D - Fortau'],
      ['LARK-EIENDOM-TEKST', false, 'Skarvlin 2D - Matrikkelnummer'],
      ['Skarvlin-2D-TERRENG-HOYDEKURVE-5M', false, 'Skarvlin 2D - Høydekurver'],
      ['KART-NOE-HELT-NYTT', false, 'Skarvlin 2D - Noe Helt Nytt'],
      ['Skarvlin 3D - Eget', true, 'Skarvlin 3D - Eget'],
      ['A-VEGG', true, 'A-VEGG'],
    ];
    const r = await side.evaluate((t) => t.map(([n, d3]) => arkicadLagnavn(n, d3)), tilfeller);
    assert.deepEqual(r, tilfeller.map((t) => t[2]));
  });

  it('reads origin fields with blanks and decimal commas, and blocks the import on anything else', async () => {
    const side = await aapneKart({ pakker: [rad('a', 'A')] });
    const felt = await side.evaluate(() => ['598 100,5', '\u00a06\u202f643\u00a0100.25 ', '-12', '+3,0', '1e5', '12,3,4', 'abc', '', '1 2 3']
      .map(lesOrigofelt));
    assert.deepEqual(felt, ['598100.5', '6643100.25', '-12', '+3.0', null, null, null, '', '123']);
    assert.deepEqual(await knapp(side), ['Import into Archicad', false]);
    await side.click('#origo-endre');
    await side.fill('#origo-e', '598 1OO');
    assert.deepEqual(await knapp(side), ['Enter both origin coordinates', true]);
    await side.fill('#origo-e', '598 100,5');
    assert.deepEqual(await knapp(side), ['Enter both origin coordinates', true], 'both are needed');
    await side.fill('#origo-n', '6\u202f643\u00a0100');
    await side.locator('#origo-n').blur();
    await frem(side, 50);
    assert.deepEqual(await knapp(side), ['Import into Archicad', false]);
    await side.click('#import-knapp');
    await frem(side, 50);
    const sendt = await side.evaluate(() => window.sendtImport());
    assert.equal(sendt.length, 1);
    assert.equal(sendt[0].innstillinger.origo_ost, '598100.5');
    assert.equal(sendt[0].innstillinger.origo_nord, '6643100');
    const kontroll = await side.evaluate(() => window.motor.sendt.filter((k) => k.command === 'prosjektkontroll').at(-1).payload.origo);
    assert.deepEqual(kontroll, [598100.5, 6643100]);
  });

  it('blocks a conflict until a re-check, and needs at least one layer', async () => {
    const side = await aapneKart({ pakker: [rad('a', 'A')], konflikt: true });
    assert.deepEqual(await knapp(side), ['Check project reference again', false]);
    assert.match(await side.textContent('#prosjekt-advarsler'), /Project is elsewhere\./);
    await side.click('#import-knapp');
    await frem(side, 50);
    assert.equal(await side.evaluate(() => window.sendtImport().length), 0, 'a click only re-runs the check');
    assert.equal(await side.evaluate(() => window.motor.sendt.filter((k) => k.command === 'prosjektkontroll').length), 2);

    const andre = await aapneKart({ pakker: [rad('a', 'A')] });
    await andre.click('#prosjekt-lag summary');
    await andre.click('#prosjekt-lag button:text-is("all off")');
    assert.deepEqual(await knapp(andre), ['Choose at least one layer', true]);
    await andre.click('#prosjekt-lag input[aria-label="Skarvlin 3D - Bygg"]');
    await andre.click('#import-knapp');
    await frem(andre, 50);
    const [sendt] = await andre.evaluate(() => window.sendtImport());
    const inn = sendt.innstillinger;
    assert.equal(inn.tema.bygg.pa, true);
    assert.equal(inn.tema.terreng.pa, false);
    assert.equal(inn.tema.eiendom_grense.pa, false);
    assert.equal(inn.tema.veg.pa, true, 'a group the map does not have counts as on');
    assert.deepEqual(inn.lag, {
      'Skarvlin 3D - Terreng': { pa: false, fylltype: 'Foreground' },
      'Skarvlin 2D - Eiendomsgrenser': { pa: false },
    });
    assert.equal(inn.rydd_forrige, false);
    assert.equal(inn.pakke_id, 'a');
    assert.equal(inn.prosjekt_ref, 'ref-2', 'the fresh check of the press pins the import');
    assert.ok(!('erstatt_ids' in inn) && !('eksport_id' in inn));
  });

  it('asks before importing into a project that holds maps, and replaces them all when told', async () => {
    const side = await aapneKart({ pakker: [rad('a', 'Alpha'), rad('b', 'Beta')], ider: ['a', 'b'] });
    await side.click('#import-knapp');
    assert.equal(await side.textContent('#dialog .dialog-tekst'),
      '“Alpha” and “Beta” is already imported in this project. Replace the imported map content, or add this map too?');
    await side.click('#dialog [data-valg="erstatt"]');
    await frem(side, 50);
    const [sendt] = await side.evaluate(() => window.sendtImport());
    assert.equal(sendt.innstillinger.rydd_forrige, true);
    assert.deepEqual(sendt.innstillinger.erstatt_ids, ['a', 'b']);

    const bare = await aapneKart({ pakker: [rad('a', 'Alpha')], ider: ['a'] });
    await bare.click('#import-knapp');
    assert.equal(await bare.textContent('#dialog .dialog-tekst'),
      'This map is already in this Archicad project. Replace the earlier import, or place another copy?');
    await bare.click('#dialog [data-valg="avbryt"]');
    await frem(bare, 50);
    assert.equal(await bare.evaluate(() => window.sendtImport().length), 0);
  });
});

describe('another coordinate system', () => {
  it('polls 3 s after each answer, one question at a time, and uses the prepared export', async () => {
    const side = await aapneKart({ pakker: [rad('a', 'A')], eksport: { hold: true, status: 'venter' } });
    await side.selectOption('#system-velger', '5110');
    await frem(side, 50);
    await side.click('#import-knapp');
    await frem(side, 50);
    assert.equal(await side.textContent('#import-knapp'), 'Preparing coordinate system…');
    assert.match(await side.textContent('#system-status'), /^“NTM 10” is being prepared for this map — usually under a minute\. The import starts by itself\./);
    const sporsmal = () => side.evaluate(() => window.motor.sendt.filter((k) => k.command === 'eksport' && k.payload.handling === 'muligheter').length);
    assert.equal(await sporsmal(), 1, 'only the opening question so far');
    await frem(side, 3000);
    assert.equal(await sporsmal(), 2);
    await frem(side, 20000);
    assert.equal(await sporsmal(), 2, 'no second question while one is unanswered');
    await side.evaluate(() => window.motor.svar('eksport', { type: 'eksport_muligheter', muligheter: { kan_eksportere: true,
      eksporter: [{ id: 'e1', epsg: 5110, status: 'venter' }] } }));
    await frem(side, 2900);
    assert.equal(await sporsmal(), 2);
    await frem(side, 200);
    assert.equal(await sporsmal(), 3, 'the next question 3 s after the answer');
    await side.evaluate(() => window.motor.svar('eksport', { type: 'eksport_muligheter', muligheter: { kan_eksportere: true,
      eksporter: [{ id: 'e1', epsg: 5110, status: 'ferdig' }] } }));
    await frem(side, 50);
    const [sendt] = await side.evaluate(() => window.sendtImport());
    assert.equal(sendt.innstillinger.eksport_id, 'e1');
    assert.equal(await skjerm(side), 'import');
  });

  it('shows the export\'s own error and leaves the screen usable', async () => {
    const side = await aapneKart({ pakker: [rad('a', 'A')], eksport: { status: 'feilet', feil: 'No grid for NTM 10 here.' } });
    await side.selectOption('#system-velger', '5110');
    await frem(side, 50);
    await side.click('#import-knapp');
    await frem(side, 3100);
    assert.equal(await side.textContent('#system-status'), 'No grid for NTM 10 here. You can try the import again, or pick another system.');
    assert.deepEqual(await knapp(side), ['Import into Archicad', false]);
    assert.equal(await skjerm(side), 'prosjekt');
  });

  it('gives up 5 minutes after the start of the wait', async () => {
    const side = await aapneKart({ pakker: [rad('a', 'A')], eksport: { status: 'venter' } });
    await side.selectOption('#system-velger', '5110');
    await frem(side, 50);
    await side.click('#import-knapp');
    for (let i = 0; i < 101; i += 1) await frem(side, 3000);
    assert.match(await side.textContent('#system-status'), /taking longer than usual/);
    const antall = await side.evaluate(() => window.eksportSporsmal.length);
    assert.ok(antall >= 99 && antall <= 102, String(antall));
    assert.equal(await side.evaluate(() => window.sendtImport().length), 0);
  });
});

describe('the import journey', () => {
  it('pushes the bar with real events, then completes it and shows the receipt', async () => {
    const side = await aapneKart({ pakker: [rad('a', 'Alpha', { inventar: { elementer: 1000000, lagtre,
      advarsler_detaljer: [{ tema: 'vann_linje', status: 'feilet' }, { tema: 'ukjent_tema', status: 'delvis' }] } })] });
    await side.click('#import-knapp');
    await frem(side, 50);
    assert.equal(await skjerm(side), 'import');
    assert.equal(await side.textContent('#imp-tittel'), 'Bringing “Alpha” into Archicad');
    const prosent = () => side.evaluate(() => parseInt(document.getElementById('imp-prosent').textContent, 10));
    assert.equal(await prosent(), 2);
    assert.equal(await side.evaluate(() => document.getElementById('hovednav').inert), true, 'navigation is inert while importing');
    await side.evaluate(() => {
      importhendelse({ type: 'fase', kode: 'bygger' });
      importhendelse({ type: 'import_plan', total: 30000 });
      importhendelse({ type: 'progress', antall: 15000, behandlet: 15000 });
    });
    assert.equal(await prosent(), 53);
    assert.equal(await side.isVisible('#imp-stor'), true);
    assert.equal(await side.textContent('#imp-stegtekst'), 'Step 5 of 8 · ~1 000 000 source features'.replace(/ (?=\d{3})/g, '\u00a0'));
    await side.evaluate(() => importhendelse({ type: 'visning', modus: 'opprettet', navn: 'Skarvlin 3D' }));
    assert.equal(await prosent(), 97);
    await side.evaluate(() => {
      importhendelse({ type: 'visning', modus: 'gjenbrukt', navn: 'Skarvlin 2D' });
      importhendelse({ type: 'georef', modus: 'rebasert', crs: 'UTM 32', ost: 1000.4, nord: 2000.6 });
      importhendelse({ type: 'hoppet', antall: 2 });
      importhendelse({ type: 'lagkomb', vist_i: ['A', 'B', 'C', 'D'], renset: 1 });
    });
    await frem(side, 65000);
    await side.evaluate(() => importhendelse({ type: 'done', total: 1 }));
    await frem(side, 2000);
    assert.equal(await skjerm(side), 'ferdig');
    const tekst = (id) => side.textContent(id);
    assert.equal(await tekst('#kv-tittel'), 'Alpha is ready');
    assert.equal(await tekst('#kv-antall'), '1 element');
    assert.equal(await tekst('#kv-tid'), '1 min 05 sec');
    assert.equal(await tekst('#kv-sted'), 'UTM 32 · project origin kept · origin 1\u00a0000 E / 2\u00a0001 N');
    assert.equal(await tekst('#kv-advarsler'), 'Rivers and streams was unavailable from the source when this map was built. '
      + '2 objects could not be built in Archicad and are missing from the model. The rest of the map is complete.');
    assert.deepEqual(await side.locator('#kv-visninger li').allTextContents(), [
      'New Skarvlin 3D view · opened with the map visible', 'Skarvlin 2D view · updated',
      'Shown in A, B + 2 more · kept out of your 1 other combination']);
    assert.equal(await tekst('#imp-prosent'), '100%');
    const r = await side.evaluate(() => ({
      merket: Object.keys(JSON.parse(localStorage.getItem('sk-importert'))['C:\\P.pln']),
      prover: JSON.parse(localStorage.getItem('sk-import-ytelse-v2')).prover,
      lestIgjen: window.skarvlinVert.kall.filter((k) => k.navn === 'prosjektKart').length,
      inert: document.getElementById('hovednav').inert,
    }));
    assert.deepEqual(r.merket, ['a']);
    assert.deepEqual(r.prover, [{ pakkeId: 'a', elementer: 1000000, sekunder: 65.1 }]);
    assert.ok(r.lestIgjen >= 2, 'the project\'s maps are read again');
    assert.equal(r.inert, false);
  });

  it('"Try again" repeats the failed attempt\'s choices against a fresh project reference', async () => {
    const side = await aapneKart({ pakker: [rad('a', 'A'), rad('b', 'B')], ider: ['a', 'b'] });
    await side.click('#prosjekt-lag summary');
    await side.click('#prosjekt-lag input[aria-label="Skarvlin 3D - Bygg"]');
    await side.click('#import-knapp');
    await side.click('#dialog [data-valg="erstatt"]');
    await frem(side, 50);
    await side.evaluate(() => importhendelse({ type: 'error', kode: 'native', melding: 'x', modell_endret: false }));
    assert.equal(await skjerm(side), 'feil');
    assert.equal(await side.textContent('#feil-ref'), await side.evaluate(() => 'Error reference: ' + window.sendtImport()[0].request_id));
    await side.click('#feil-igjen');
    await frem(side, 50);
    const [forste, andre] = await side.evaluate(() => window.sendtImport().map((s) => s.innstillinger));
    assert.notEqual(andre.prosjekt_ref, forste.prosjekt_ref);
    assert.ok(andre.prosjekt_ref, 'the changed-project guard still runs');
    const { prosjekt_ref: _a, ...restForste } = forste;
    const { prosjekt_ref: _b, ...restAndre } = andre;
    assert.deepEqual(restAndre, restForste);
    assert.equal(andre.tema.bygg.pa, false, 'a switched-off layer stays off');
    assert.deepEqual([andre.rydd_forrige, andre.erstatt_ids], [true, ['a', 'b']]);
  });

  it('reads the project\'s maps again after an error that changed the model, so the next import asks to replace', async () => {
    const side = await aapneKart({ pakker: [rad('a', 'A')] });
    await side.click('#import-knapp');
    await frem(side, 50);
    await side.evaluate(() => { window.iProsjekt = ['a']; });
    const foer = await side.evaluate(() => window.skarvlinVert.kall.filter((k) => k.navn === 'prosjektKart').length);
    await side.evaluate(() => importhendelse({ type: 'error', kode: 'etterarbeid', melding: 'view', modell_endret: true }));
    await frem(side, 50);
    assert.equal(await side.isHidden('#feil-igjen'), true);
    const etter = await side.evaluate(() => window.skarvlinVert.kall.filter((k) => k.navn === 'prosjektKart').length);
    assert.equal(etter, foer + 1);
    await side.click('#feil-tilbake');
    await frem(side, 100);
    await side.click('.kort[data-id="a"]');
    await frem(side, 50);
    await side.click('#import-knapp');
    assert.match(await side.textContent('#dialog .dialog-tekst'), /^This map is already in this Archicad project/);
  });

  it('a late event of a finished import changes nothing, and a rejected start shows its error', async () => {
    const side = await aapneKart({ pakker: [rad('a', 'A')] });
    await side.click('#import-knapp');
    await frem(side, 50);
    await side.evaluate(() => importhendelse({ type: 'error', kode: 'avbrutt_import', melding: 'x' }));
    assert.equal(await side.textContent('#feil-tittel'), 'The import was cancelled');
    await side.evaluate(() => importhendelse({ type: 'done', total: 5 }));
    await frem(side, 3000);
    assert.equal(await skjerm(side), 'feil');

    const avvist = await aapneMedMotor(felles.nettleser, felles.sidefil, (arg) => {
      window.testverktoy.lagMotor({
        pakker: { type: 'pakker', pakker: arg.pakker },
        prosjektkontroll: { type: 'prosjektkontroll', status: 'ok', harOrigo: false, epsg: 25832, forutsetning: 'r' },
      }, { hentLagretNokkel: 'a.b.c', hentAttributter: '{}', importerNativ: '{"kode":"opptatt","melding":"busy"}' });
    }, { pakker: [rad('a', 'A')] });
    await frem(avvist, 200);
    await avvist.click('.kort[data-id="a"]');
    await frem(avvist, 50);
    await avvist.click('#import-knapp');
    await frem(avvist, 50);
    assert.equal(await avvist.textContent('#feil-tittel'), 'One moment');
  });
});

describe('removing a map', () => {
  it('asks in the page, removes, and reports the count; a failure shows the error screen', async () => {
    const side = await aapneKart({ pakker: [rad('a', 'A')], ider: ['a'] });
    await side.click('#fjern-kart');
    assert.equal(await side.textContent('#dialog .dialog-tekst'),
      'Remove “A” from this Archicad project? Its elements, layers and the Skarvlin views are deleted. Anything you drew yourself stays.');
    await side.click('#dialog [data-valg="ja"]');
    await frem(side, 50);
    assert.equal(await side.textContent('#fjern-status'), 'Removed 412 elements from the project.');
    assert.equal(await side.locator('#fjern-kart').count(), 0);

    const feil = await aapneKart({ pakker: [rad('a', 'A'), rad('b', 'B')], ider: ['a', 'b'], fjernSvar: 'feil: en import kjorer' });
    await feil.click('#fjern-kart');
    assert.match(await feil.textContent('#dialog .dialog-tekst'), /Your other imported map stays untouched\.$/);
    await feil.click('#dialog [data-valg="ja"]');
    await frem(feil, 50);
    assert.equal(await feil.textContent('#feil-tittel'), "Couldn't remove the map");
  });
});

describe('layer overrides', () => {
  it('sends only overrides that differ from Settings, and fills in the preferred fill type for 3D layers', async () => {
    const side = await aapneKart({ pakker: [rad('a', 'A')], innst: { grupper: { bygg: { penn: 7 } } } });
    await side.click('#prosjekt-lag summary');
    const rader = side.locator('#prosjekt-lag tbody tr');
    // Buildings: the pen set in Settings again (dropped), and a new layer name.
    await rader.nth(1).locator('.chip-knapp').first().click();
    await side.locator('body > .pennrutenett button[aria-label="Pen 7"]').click();
    await rader.nth(1).locator('.lagvelger input').fill('Mine bygg');
    await rader.nth(1).locator('.lagvelger input').dispatchEvent('change');
    // Property boundaries (2D): a pen of its own.
    await rader.nth(2).locator('.chip-knapp').first().click();
    await side.locator('body > .pennrutenett button[aria-label="Pen 3"]').click();
    await side.click('#import-knapp');
    await frem(side, 50);
    const [sendt] = await side.evaluate(() => window.sendtImport());
    assert.deepEqual(sendt.innstillinger.lag, {
      'Skarvlin 3D - Bygg': { nytt: 'Mine bygg', fylltype: 'Foreground' },
      'Skarvlin 2D - Eiendomsgrenser': { penn: 3 },
    });
    assert.equal(sendt.innstillinger.tema.bygg.penn, 7);
  });
});

describe('the receipt', () => {
  it('words the location, the views, the layer combinations and the time', async () => {
    const side = await aapneSide(felles.nettleser, felles.sidefil);
    const tilfeller = [
      [{ modus: 'satt', crs: 'UTM 32', ost: 10, nord: 20 }, 'UTM 32 · origin 10 E / 20 N'],
      [{ modus: 'satt' }, 'Project georeferencing set'],
      [{ modus: 'uendret', crs: 'UTM 32' }, 'UTM 32 · already matched'],
      [{ modus: 'uendret' }, 'Project georeferencing · already matched'],
      [{ modus: 'satt_paa_nytt', crs: 'NTM 10', ost: 1, nord: 2 }, 'NTM 10 · georeferencing updated for this map · origin 1 E / 2 N'],
      [{ modus: 'feilet' }, 'Automatic georeferencing failed. The geometry is still placed on its correct coordinates.'],
    ];
    const r = await side.evaluate((tilfeller) => {
      const kjor = (ekstra, h, sek) => {
        const r = { pakke: { id: 'a', navn: 'A', advarsler: [], advarsler_detaljer: [] }, visninger: {}, advarsel: [], hoppet: 0,
          georef: null, lagkomb: null, ...ekstra };
        fyllKvittering(r, h, sek);
        return {
          sted: document.getElementById('kv-sted').textContent,
          feilet: document.getElementById('kv-sted').classList.contains('feilet'),
          tid: document.getElementById('kv-tid').textContent,
          antall: document.getElementById('kv-antall').textContent,
          linjer: [...document.querySelectorAll('#kv-visninger li')].map((l) => l.textContent),
          advarsler: document.getElementById('kv-advarsler').hidden ? null : document.getElementById('kv-advarsler').textContent,
        };
      };
      return {
        steder: tilfeller.map(([g]) => kjor({ georef: g }, { total: 2 }, 12).sted),
        feilet: kjor({ georef: { modus: 'feilet' } }, { total: 2 }, 12).feilet,
        tider: [0.2, 59.4, 60, 125].map((s) => kjor({}, { total: 1 }, s).tid),
        antall: [0, 1, 2].map((n) => kjor({}, { total: n }, 10).antall),
        visninger: kjor({ visninger: { 'Skarvlin 3D': { modus: 'gjenbrukt' }, 'Skarvlin 2D': { modus: 'opprettet' } },
          lagkomb: { vist_i: ['A', 'B'], renset: 0 } }, { total: 1 }, 10).linjer,
        feiletVisning: kjor({ visninger: { 'Skarvlin 2D': { modus: 'feilet' } }, lagkomb: { vist_i: [], renset: 2 } }, { total: 1 }, 10).linjer,
        hoppet: kjor({ hoppet: 1, advarsel: ['trer', 'ukjent'] }, { total: 1 }, 10).advarsler,
        ingen: kjor({}, { total: 1 }, 10).advarsler,
      };
    }, tilfeller);
    assert.deepEqual(r.steder, tilfeller.map(([, t]) => t));
    assert.equal(r.feilet, true);
    assert.deepEqual(r.tider, ['1 sec', '59 sec', '1 min 00 sec', '2 min 05 sec']);
    assert.deepEqual(r.antall, ['0 elements', '1 element', '2 elements']);
    assert.deepEqual(r.visninger, ['Skarvlin 3D view · opened with the map visible', 'New Skarvlin 2D view', 'Shown in A, B']);
    assert.deepEqual(r.feiletVisning, ['Skarvlin 2D could not be prepared. The map itself is ready.',
      'Kept out of your 2 layer combinations — pick targets in Settings']);
    assert.equal(r.hoppet, 'Trees was unavailable from the source when this map was built. '
      + '1 object could not be built in Archicad and are missing from the model. The rest of the map is complete.');
    assert.equal(r.ingen, null);
  });
});

describe('"Try again" while its placement check runs', () => {
  it('shows it is working, takes one click, and a project change meanwhile is no error', async () => {
    // The map's own check and the one before the import answer; the re-check of "Try again" waits.
    const side = await aapneKart({ pakker: [rad('a', 'A')], holdEtter: 2 });
    await side.click('#import-knapp');
    await frem(side, 50);
    await side.evaluate(() => importhendelse({ type: 'error', kode: 'native', melding: 'x', modell_endret: false }));
    assert.equal(await skjerm(side), 'feil');
    const kontroller = () => side.evaluate(() => window.motor.kommandoer().filter((k) => k === 'prosjektkontroll').length);
    const foer = await kontroller();
    await side.click('#feil-igjen');
    await frem(side, 50);
    assert.deepEqual(await side.evaluate(() => {
      const k = document.getElementById('feil-igjen');
      return [k.disabled, k.getAttribute('aria-busy'), k.textContent];
    }), [true, 'true', 'Checking placement…']);
    await side.click('#feil-igjen', { force: true });
    await frem(side, 50);
    assert.equal(await kontroller(), foer + 1, 'a second click sends nothing');
    assert.equal(await skjerm(side), 'feil');
    // The project changes while the re-check waits: stale, not "Sign-in was cancelled".
    await side.evaluate(() => window.taHendelse({ type: 'prosjekt' }));
    await frem(side, 300);
    assert.equal(await skjerm(side), 'liste');
    assert.notEqual(await side.textContent('#feil-tittel'), 'Sign-in was cancelled');
  });
});

describe('what the map screen and the receipt say when something is missing', () => {
  it('shows the curated text for a failed placement check and keeps the engine\'s text for the console', async () => {
    const konsoll = [];
    const side = await aapneMedMotor(felles.nettleser, felles.sidefil, oppsett, { pakker: [rad('a', 'Alpha')], kontrollFeil: true });
    side.on('console', (m) => konsoll.push(m.text()));
    await frem(side, 200);
    await side.click('.kort[data-id="a"]');
    await frem(side, 50);
    const tekst = await side.textContent('#s-prosjekt');
    assert.match(tekst, /Could not read the project reference\. Open the map again\./);
    assert.doesNotMatch(tekst, /Mangler valg/);
    assert.ok(konsoll.some((l) => l.includes('Mangler valg eller prosjektreferanse.')), konsoll.join('\n'));
    assert.deepEqual(await knapp(side), ['Check project reference again', false]);
  });

  it('says that a content list could not be read, and reads it again on request', async () => {
    const side = await aapneKart({ pakker: [rad('a', 'Alpha', { inventar: { elementer: 9, lagtre_utelatt: true } })],
      inventar: { type: 'error', kode: 'nett', melding: 'timeout' } });
    await frem(side, 50);
    assert.equal(await side.textContent('#prosjekt-lag .fold-hint'), "content list couldn't be read");
    assert.match(await side.textContent('#prosjekt-lag'), /couldn't be read\. Every layer comes along if you import now\./);
    assert.doesNotMatch(await side.textContent('#prosjekt-lag'), /built before the content overview/);
    const foer = await side.evaluate(() => window.motor.kommandoer().filter((k) => k === 'inventar').length);
    await side.click('#prosjekt-lag summary');
    await side.click('#tre-igjen');
    await frem(side, 50);
    assert.equal(await side.evaluate(() => window.motor.kommandoer().filter((k) => k === 'inventar').length), foer + 1);
  });

  it('fills the receipt\'s Location from the placement it decided when the import reports none', async () => {
    const side = await aapneKart({ pakker: [rad('a', 'Alpha')] });
    await side.click('#import-knapp');
    await frem(side, 50);
    await side.evaluate(() => importhendelse({ type: 'done', total: 3 }));
    await frem(side, 3000);
    assert.equal(await skjerm(side), 'ferdig');
    assert.equal(await side.textContent('#kv-sted'), 'EPSG:25832');
    assert.equal(await side.evaluate(() => document.getElementById('kv-sted').closest('.faktum').hidden), false);
  });
});

