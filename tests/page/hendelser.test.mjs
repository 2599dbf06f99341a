// The page's event entry and dispatch, the way to the bridge, and the
// failure reports.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { fellesNettleser, aapneSide } from './hjelp.mjs';

const felles = fellesNettleser();

const b64 = (tekst) => Buffer.from(tekst, 'utf8').toString('base64');

describe('event entry', () => {
  it('decodes Base64 UTF-8 lines and drops corrupt ones silently', async () => {
    const side = await aapneSide(felles.nettleser, felles.sidefil);
    const linjer = [
      b64('{"type":"info","melding":"Høydekurver – ferdig ✓"}'),
      'not base64 at all!',
      Buffer.from([0x7b, 0x22, 0xff, 0xfe, 0x22, 0x7d]).toString('base64'), // not UTF-8
      b64('plain text'),
      b64('[1,2,3]'),
      b64('{"type":"info","melding":"second"}'),
    ];
    const mottatt = await side.evaluate((linjer) => {
      const sett = [];
      leggTilMottaker((h) => { sett.push(h); return true; });
      for (const l of linjer) window.__skHendelseB64(l);
      return sett;
    }, linjer);
    assert.deepEqual(mottatt, [
      { type: 'info', melding: 'Høydekurver – ferdig ✓' },
      { type: 'info', melding: 'second' },
    ]);
    assert.deepEqual(side.sidefeil, []);
  });
});

describe('taHendelse', () => {
  it('offers events to receivers in order until one takes it, past a receiver that throws', async () => {
    const side = await aapneSide(felles.nettleser, felles.sidefil);
    const meldinger = [];
    side.on('console', (m) => meldinger.push(m.text()));
    const r = await side.evaluate(() => {
      const logg = [];
      let fjernEngang;
      fjernEngang = leggTilMottaker((h) => { logg.push('engang:' + h.n); fjernEngang(); return false; });
      leggTilMottaker((h) => { logg.push('kaster:' + h.n); throw new Error('receiver broke'); });
      leggTilMottaker((h) => { logg.push('tar:' + h.n); return h.n === 1; });
      leggTilMottaker((h) => { logg.push('sist:' + h.n); return true; });
      const tatt = [taHendelse('{"type":"info","n":1}'), taHendelse({ type: 'info', n: 2 }), taHendelse('{oops')];
      return { logg, tatt };
    });
    assert.deepEqual(r.logg, ['engang:1', 'kaster:1', 'tar:1', 'kaster:2', 'tar:2', 'sist:2']);
    assert.deepEqual(r.tatt, [true, true, false]);
    assert.ok(meldinger.some((m) => m.startsWith('[skarvlin] mottaker kastet:') && m.includes('receiver broke')),
      meldinger.join('\n'));
  });

  it('routes request events to the broker and import events to the receivers', async () => {
    const side = await aapneSide(felles.nettleser, felles.sidefil);
    const r = await side.evaluate(async () => {
      const { lagVert, rolig } = window.testverktoy;
      const vert = lagVert();
      window.skarvlinVert = vert;
      const api = bro();
      const sett = [];
      leggTilMottaker((h) => { sett.push(h); return false; });

      const svar = api.hentMeg();
      await rolig();
      const megId = JSON.parse(vert.kall.find((k) => k.navn === 'forespoersel').args[0]).request_id;
      const importId = await api.importer('p1', {});
      taHendelse({ type: 'meg', id: 'u1', epost: 'x@y', request_id: megId });
      const profil = await svar;
      taHendelse({ type: 'fase', kode: 'bygger', request_id: importId });
      taHendelse({ type: 'progress', antall: 4, request_id: 'someone-else' });
      taHendelse({ type: 'ferdig', kode: 0, fid: 'f1', request_id: importId });
      const etterFerdig = api.gjeldendeImport();
      taHendelse({ type: 'done', total: 9, request_id: importId });
      return { profil: profil.id, sett, importId, etterFerdig };
    });
    assert.equal(r.profil, 'u1');
    assert.deepEqual(r.sett, [
      { type: 'fase', kode: 'bygger', request_id: r.importId },
      { type: 'error', kode: 'vert_prosess', melding: 'The import ended without a result.', fid: 'f1', request_id: r.importId },
    ]);
    assert.equal(r.etterFerdig, null, 'the replaced "ferdig" ends the import');
  });

  it('ends the current import on "done", "error" and "avbrutt"', async () => {
    const side = await aapneSide(felles.nettleser, felles.sidefil);
    const r = await side.evaluate(async () => {
      window.skarvlinVert = window.testverktoy.lagVert();
      const api = bro();
      const ut = {};
      for (const type of ['done', 'error', 'avbrutt', 'progress']) {
        const id = await api.importer('p', {}).catch(() => api.gjeldendeImport());
        taHendelse({ type, request_id: id });
        ut[type] = api.gjeldendeImport() === null;
        if (api.gjeldendeImport() !== null) api.avsluttImport(api.gjeldendeImport());
      }
      return ut;
    });
    assert.deepEqual(r, { done: true, error: true, avbrutt: true, progress: false });
  });

  it('on a project event rejects pending requests and tells the screens, without offering it to receivers', async () => {
    const side = await aapneSide(felles.nettleser, felles.sidefil);
    const r = await side.evaluate(async () => {
      const { lagVert, rolig } = window.testverktoy;
      window.skarvlinVert = lagVert();
      const api = bro();
      let utfall = 'pending';
      api.hentPakker().catch((e) => { utfall = [e.message, e.kode]; });
      await rolig();
      const mottatt = [];
      leggTilMottaker((h) => { mottatt.push(h.type); return true; });
      const varslet = [];
      vedProsjektendring((h) => varslet.push(h.type));
      const prosjektFoer = window.skarvlinSide.tellere.prosjekt;
      window.__skHendelseB64(btoa('{"type": "prosjekt"}'));
      await rolig();
      return { utfall, mottatt, varslet, tellerOkt: window.skarvlinSide.tellere.prosjekt - prosjektFoer };
    });
    assert.deepEqual(r.utfall, ['The session changed.', 'avbrutt']);
    assert.deepEqual(r.mottatt, []);
    assert.deepEqual(r.varslet, ['prosjekt']);
    assert.equal(r.tellerOkt, 1);
  });
});

describe('bro()', () => {
  it('waits for a bridge the host registers after the page has loaded', async () => {
    const side = await aapneSide(felles.nettleser, felles.sidefil);
    const foer = await side.evaluate(() => {
      try {
        bro();
        return 'built';
      } catch (e) {
        return e.message;
      }
    });
    assert.equal(foer, 'No host bridge (run inside ArchiCAD, or use ?demo=1 in a browser)');
    await side.evaluate(() => {
      window.skarvlinVert = window.testverktoy.lagVert({ lukkPanel: 'ok' });
    });
    await side.waitForFunction(() => document.body.dataset.bro === 'klar', null, { polling: 20 });
    const etter = await side.evaluate(() => ({
      sammeApi: bro() === window.skarvlinBro && bro() === bro(),
      kan: bro().kan('forespoersel'),
      lukkSynlig: !document.getElementById('lukk-panel').hidden,
    }));
    assert.deepEqual(etter, { sammeApi: true, kan: true, lukkSynlig: true });
    await side.click('#lukk-panel');
    const kall = await side.evaluate(() => window.skarvlinVert.kall.map((k) => k.navn));
    assert.deepEqual(kall, ['hentLagretNokkel', 'lukkPanel'], 'the start-up asks for a stored sign-in first');
  });

  it('tells the user after three seconds without a bridge, and connects when one comes later', async () => {
    const side = await aapneSide(felles.nettleser, felles.sidefil, { klokke: true });
    await side.clock.runFor(2900);
    assert.equal(await side.evaluate(() => document.body.dataset.bro ?? null), null);
    await side.clock.runFor(300);
    await side.waitForFunction(() => document.body.dataset.bro === 'ingen');
    assert.match(await side.textContent('#status-tekst'), /^No host bridge/);
    assert.equal(await side.isHidden('#lukk-panel'), true);
    // A bridge that comes later still connects the page.
    await side.evaluate(() => {
      window.skarvlinVert = window.testverktoy.lagVert();
    });
    await side.clock.runFor(600);
    await side.waitForFunction(() => document.body.dataset.bro === 'klar', null, { polling: 20 });
    assert.equal(await side.isVisible('#lukk-panel'), true);
    assert.equal(await side.textContent('#status-tekst'), 'Connected to Archicad.');
  });
});

describe('meldPanelfeil', () => {
  it('reports uncaught errors and unhandled rejections by kind only, each code once in a row', async () => {
    const side = await aapneSide(felles.nettleser, felles.sidefil, {
      foerSkript: () => {
        window.skarvlinVert = window.testverktoy.lagVert();
      },
    });
    // One failure at a time: an uncaught error and an unhandled rejection are
    // reported from different task queues, so their order is fixed here by
    // waiting for each one's own event (this listener runs after the page's).
    await side.evaluate(async () => {
      const utlos = (type, fn) => new Promise((r) => {
        window.addEventListener(type, () => r(), { once: true });
        fn();
      });
      const feil = (lag) => () => setTimeout(() => { throw lag(); }, 0);
      const avvis = (grunn) => () => { Promise.reject(grunn); };
      class LagringsFeil extends Error {}
      const lang = new Error('x');
      lang.name = 'Very Long Name!! With *** symbols and more words than sixty characters allow';
      const kjede = [
        ['error', () => setTimeout(() => null.x, 0)],
        ['error', feil(() => new TypeError('secret path C:\\Users\\kari'))],
        ['error', feil(() => new RangeError('r'))],
        ['unhandledrejection', avvis(new LagringsFeil('quota'))],
        ['unhandledrejection', avvis(lang)],
        ['unhandledrejection', avvis('plain text')],
        ['unhandledrejection', avvis(undefined)],
        ['unhandledrejection', avvis(new Error('same code again'))],
      ];
      for (const [type, fn] of kjede) await utlos(type, fn);
    });
    const sendt = await side.evaluate(() => window.skarvlinVert.kall.filter((k) => k.navn !== 'hentLagretNokkel')
      .map((k) => [k.navn, k.args[0]]));
    const koder = sendt.map(([navn, arg]) => {
      assert.equal(navn, 'loggHendelse');
      const o = JSON.parse(arg);
      assert.deepEqual(Object.keys(o), ['type', 'utfall', 'feilkode']);
      assert.equal(o.type, 'panelfeil');
      assert.equal(o.utfall, 'feilet');
      return o.feilkode;
    });
    assert.deepEqual(koder, [
      'js_typeerror',
      'js_rangeerror',
      'lovnad_error',
      'lovnad_very_long_name_with_symbols_and_more_words_than_sixty',
      'lovnad_string',
      'lovnad_error',
    ]);
    assert.ok(koder.every((k) => k.length <= 60));
    assert.ok(!JSON.stringify(sendt).includes('secret'));
  });

  it('swallows a failing report', async () => {
    const side = await aapneSide(felles.nettleser, felles.sidefil, {
      foerSkript: () => {
        window.skarvlinVert = { loggHendelse: () => { throw new Error('bridge gone'); } };
      },
    });
    const r = await side.evaluate(() => {
      meldPanelfeil('js', new TypeError('a'));
      meldPanelfeil('lovnad', null);
      return 'no throw';
    });
    assert.equal(r, 'no throw');
  });
});
