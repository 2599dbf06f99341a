// The native adapter over a fake bridge: missing methods, answer checks,
// profiles, package records, imports and the sign-in time-out.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { byggSide, startChromium, aapneSide } from './hjelp.mjs';

let nettleser;
let sidefil;
let side;

before(async () => {
  sidefil = byggSide();
  nettleser = await startChromium();
  side = await aapneSide(nettleser, sidefil);
});
after(async () => {
  await nettleser?.close();
});

describe('sjekkVertSvar', () => {
  it('throws for error answers and passes everything else through', async () => {
    const utfall = await side.evaluate(() => {
      const tilfeller = [
        'ok',
        '',
        '{"elementer":3,"lag":1,"visninger":0,"tomt":true}',
        '{"type":"error","kode":"opptatt","melding":"Busy"}',
        '{"type":"error","kode":"arg"}',
        '{"kode":"georef","melding":"No origin"}',
        '{"kode":"georef"}',
        '{broken',
        '[1,2]',
        'feil: en import kjorer',
        'feil:   trimmed  ',
        'Feil: not the prefix',
      ];
      return tilfeller.map((t) => {
        try {
          return ['svar', sjekkVertSvar(t)];
        } catch (e) {
          return ['feil', e.message, e.kode ?? null];
        }
      });
    });
    assert.deepEqual(utfall, [
      ['svar', 'ok'],
      ['svar', ''],
      ['svar', '{"elementer":3,"lag":1,"visninger":0,"tomt":true}'],
      ['feil', 'Busy', 'opptatt'],
      ['feil', 'arg', 'arg'],
      ['feil', 'No origin', 'georef'],
      ['svar', '{"kode":"georef"}'],
      ['svar', '{broken'],
      ['svar', '[1,2]'],
      ['feil', 'en import kjorer', null],
      ['feil', 'trimmed', null],
      ['svar', 'Feil: not the prefix'],
    ]);
  });
});

describe('profilFraApi', () => {
  it('normalises the profile and sorts the companies by name', async () => {
    const r = await side.evaluate(() => [
      profilFraApi(null),
      profilFraApi('text'),
      profilFraApi([]),
      profilFraApi({}),
      profilFraApi({
        id: 'u1', epost: 'kari@example.com', navn: '  Kari  ', personkonto: 'p1', planer: { a: 1 },
        orgs: [
          { id: 'o10', navn: 'Firma 10' },
          { id: 'o2', navn: ' firma 2 ', rolle: 'admin', kan_kjope: false },
          { id: '', navn: 'No id' },
          { id: 'o3', navn: '   ' },
          { id: 7, navn: 'Numeric id' },
          'not an object',
          { id: 'o4', navn: 'Élan' },
          { id: 'o5', navn: 'alfa' },
        ],
      }),
      profilFraApi({ id: 42, epost: 5, navn: ' ', orgs: 'x', personkonto: 7, planer: [1] }),
    ]);
    assert.equal(r[0], null);
    assert.equal(r[1], null);
    assert.equal(r[2], null);
    assert.deepEqual(r[3], { id: null, epost: '', navn: null, orgs: [], personkonto: null, planer: {} });
    assert.deepEqual(r[4], {
      id: 'u1', epost: 'kari@example.com', navn: 'Kari', personkonto: 'p1', planer: { a: 1 },
      orgs: [
        { id: 'o5', navn: 'alfa', rolle: 'member', kan_kjope: true },
        { id: 'o4', navn: 'Élan', rolle: 'member', kan_kjope: true },
        { id: 'o2', navn: 'firma 2', rolle: 'admin', kan_kjope: false },
        { id: 'o10', navn: 'Firma 10', rolle: 'member', kan_kjope: true },
      ],
    });
    // Only texts count as ids: a number is not taken for one.
    assert.deepEqual(r[5], { id: null, epost: '', navn: null, orgs: [], personkonto: null, planer: {} });
  });
});

describe('native adapter', () => {
  it('gives null, a fallback or "vert_utdatert" for methods an older add-on lacks', async () => {
    const r = await side.evaluate(async () => {
      const vert = window.testverktoy.lagVert({
        forespoersel: null, importerNativ: null, prosjektKart: null, fjernKart: null, hentProsjektInfo: null,
        hentGeoref: null, avbrytImport: null, velgKartfil: null, hentAttributter: null, hentLagretNokkel: null,
        lagreInnstillinger: null, apneEkstern: null,
      });
      const api = byggNativAdapter(vert);
      const feil = async (fn) => {
        try {
          await fn();
          return 'no error';
        } catch (e) {
          return [e.message, e.kode ?? null];
        }
      };
      return {
        kan: [api.kan('fjernKart'), api.kan('loggUt'), api.kan('finnesIkke')],
        prosjektKart: await api.prosjektKart(),
        prosjektInfo: await api.hentProsjektInfo(),
        georef: await api.hentGeoref(),
        avbryt: await api.avbrytImport(),
        attributter: await api.hentAttributter(),
        nokkel: await api.hentLagretNokkel(),
        stotterKartfil: api.stotterKartfil,
        velgKartfil: await api.velgKartfil(),
        valgfri: await api.valgfri('hentOppdatering', 'fallback'),
        valgfriMangler: await api.valgfri('finnesIkke', 'fallback'),
        fjernKart: await feil(() => api.fjernKart('p1')),
        hentMeg: await feil(() => api.hentMeg()),
        importer: await feil(() => api.importer('p1', {})),
        lagre: await feil(() => api.lagreInnstillinger({})),
        kall: vert.kall.map((k) => k.navn),
      };
    });
    assert.deepEqual(r.kan, [false, true, false]);
    assert.equal(r.prosjektKart, null);
    assert.equal(r.prosjektInfo, null);
    assert.equal(r.georef, null);
    assert.equal(r.avbryt, null);
    assert.equal(r.attributter, null);
    assert.equal(r.nokkel, '');
    assert.equal(r.stotterKartfil, false);
    assert.equal(r.velgKartfil, '');
    assert.equal(r.valgfri, 'ok');
    assert.equal(r.valgfriMangler, 'fallback');
    assert.deepEqual(r.fjernKart, ['vert_utdatert', 'vert_utdatert']);
    assert.deepEqual(r.hentMeg, ['Please update the Archicad add-on.', 'vert_utdatert']);
    assert.deepEqual(r.importer, ['Please update the Archicad add-on.', 'vert_utdatert']);
    assert.deepEqual(r.lagre, ['Settings could not be saved. Please try again.', null]);
    assert.deepEqual(r.kall, ['hentOppdatering']);
  });

  it('sees methods the host adds to the bridge after the adapter was made', async () => {
    const r = await side.evaluate(async () => {
      const vert = {};
      const api = byggNativAdapter(vert);
      const foer = [api.kan('velgKartfil'), api.stotterKartfil, await api.prosjektKart()];
      vert.velgKartfil = () => Promise.resolve('C:\\maps\\a.zip');
      vert.prosjektKart = () => Promise.resolve('{"ider":["p1"],"umerkede":false}');
      return { foer, etter: [api.kan('velgKartfil'), api.stotterKartfil, await api.prosjektKart(), await api.velgKartfil()] };
    });
    assert.deepEqual(r.foer, [false, false, null]);
    assert.deepEqual(r.etter, [true, true, { ider: ['p1'], umerkede: false }, 'C:\\maps\\a.zip']);
  });

  it('reads the answers of the immediate methods', async () => {
    const r = await side.evaluate(async () => {
      const vert = window.testverktoy.lagVert({
        prosjektKart: '{not json',
        hentProsjektInfo: '{"navn":"Hus","sti":"C:\\\\p\\\\Hus.pln","utitlet":false}',
        hentGeoref: '',
        hentInnstillinger: '[1,2]',
        hentAttributter: '{"kode":"ressurs","melding":"Catalogue failed"}',
        fjernKart: (id) => (id === 'p1' ? '{"elementer":12,"lag":2,"visninger":1,"tomt":true}' : 'feil: fant ikke kartet'),
        lagreInnstillinger: (t) => (JSON.parse(t).versjon === 5 ? 'ok' : 'invalid'),
        hentLagretNokkel: 'tok.en',
      });
      const api = byggNativAdapter(vert);
      const feil = async (fn) => {
        try {
          return ['ok', await fn()];
        } catch (e) {
          return [e.message, e.kode ?? null];
        }
      };
      return {
        kart: await api.prosjektKart(),
        info: await api.hentProsjektInfo(),
        georef: await api.hentGeoref(),
        innst: await api.hentInnstillinger(),
        attributter: await feil(() => api.hentAttributter()),
        fjern: await feil(() => api.fjernKart('p1')),
        fjernFeil: await feil(() => api.fjernKart('p2')),
        lagreOk: await feil(() => api.lagreInnstillinger({ versjon: 5 })),
        lagreNei: await feil(() => api.lagreInnstillinger({ versjon: 4 })),
        nokkel: await api.hentLagretNokkel(),
        lagreArg: vert.kall.filter((k) => k.navn === 'lagreInnstillinger').map((k) => k.args[0]),
      };
    });
    assert.equal(r.kart, null);
    assert.deepEqual(r.info, { navn: 'Hus', sti: 'C:\\p\\Hus.pln', utitlet: false });
    assert.equal(r.georef, null);
    assert.equal(r.innst, null);
    assert.deepEqual(r.attributter, ['Catalogue failed', 'ressurs']);
    assert.deepEqual(r.fjern, ['ok', { elementer: 12, lag: 2, visninger: 1, tomt: true }]);
    assert.deepEqual(r.fjernFeil, ['fant ikke kartet', null]);
    assert.deepEqual(r.lagreOk, ['ok', undefined]);
    assert.deepEqual(r.lagreNei, ['Settings could not be saved. Please try again.', null]);
    assert.equal(r.nokkel, 'tok.en');
    assert.deepEqual(r.lagreArg, ['{"versjon":5}', '{"versjon":4}']);
  });

  it('signs out only when the add-on agrees, then rejects the pending requests', async () => {
    const r = await side.evaluate(async () => {
      const { lagVert, rolig } = window.testverktoy;
      let loggUtSvar = 'feil: en import kjorer';
      const vert = lagVert({ loggUt: () => loggUtSvar });
      const api = byggNativAdapter(vert);
      let venter = 'pending';
      api.hentMeg().catch((e) => { venter = e.kode; });
      await rolig();
      let nekt;
      try {
        await api.loggUt();
        nekt = 'signed out';
      } catch (e) {
        nekt = e.message;
      }
      await rolig();
      const underImport = venter;
      loggUtSvar = 'ok';
      await api.loggUt();
      await rolig();
      return { nekt, underImport, etter: venter };
    });
    assert.equal(r.nekt, 'en import kjorer');
    assert.equal(r.underImport, 'pending', 'a refused sign-out leaves the requests alone');
    assert.equal(r.etter, 'avbrutt');
  });

  it('starts one import at a time and frees the slot when the start is refused', async () => {
    const r = await side.evaluate(async () => {
      const { lagVert } = window.testverktoy;
      const svar = ['ok', '{"type":"error","kode":"opptatt","melding":"A job runs"}', 'ok'];
      const vert = lagVert({ importerNativ: () => svar.shift() });
      const api = byggNativAdapter(vert);
      const forsok = async (id) => {
        try {
          return ['ok', await api.importer(id, { tema: {} })];
        } catch (e) {
          return [e.message, e.kode];
        }
      };
      const forste = await forsok('p1');
      const underveis = await forsok('p2');
      const gjeldende = api.gjeldendeImport();
      api.avsluttImport(gjeldende);
      const nektet = await forsok('p3');
      const etterNekt = api.gjeldendeImport();
      const tredje = await forsok('p4');
      return {
        forste, underveis, gjeldende, nektet, etterNekt, tredje,
        sendt: vert.kall.filter((k) => k.navn === 'importerNativ').map((k) => JSON.parse(k.args[0])),
        sesjon: api.megler.sesjon,
      };
    });
    assert.equal(r.forste[0], 'ok');
    assert.equal(r.forste[1], r.gjeldende);
    assert.match(r.gjeldende, new RegExp('^' + r.sesjon + '-import-\\d+$'));
    assert.deepEqual(r.underveis, ['An import is already running.', 'opptatt']);
    assert.deepEqual(r.nektet, ['A job runs', 'opptatt']);
    assert.equal(r.etterNekt, null);
    assert.equal(r.tredje[0], 'ok');
    assert.deepEqual(r.sendt.map((s) => s.id), ['p1', 'p3', 'p4']);
    assert.deepEqual(r.sendt[0], { id: 'p1', request_id: r.gjeldende, innstillinger: { tema: {} } });
    assert.notEqual(r.sendt[1].request_id, r.sendt[2].request_id);
  });

  it('asks for local packages when the signed-in list fails, and keeps the first error when none come', async () => {
    const r = await side.evaluate(async () => {
      const { lagVert, rolig } = window.testverktoy;
      const kjor = async (innlogget, svar) => {
        const sendt = [];
        const vert = lagVert({
          forespoersel: (tekst) => {
            const k = JSON.parse(tekst);
            sendt.push(k.payload.lokalt);
            const s = svar.shift();
            setTimeout(() => window.skarvlinBro.motta({ ...s, request_id: k.request_id }), 0);
            return 'ok';
          },
        });
        const api = byggNativAdapter(vert, { erInnlogget: () => innlogget });
        window.skarvlinBro = api;
        try {
          const pakker = await api.hentPakker();
          return { sendt, ider: pakker.map((p) => p.id) };
        } catch (e) {
          return { sendt, feil: [e.message, e.kode] };
        } finally {
          await rolig();
          delete window.skarvlinBro;
        }
      };
      const feilet = { type: 'error', kode: 'nett', melding: 'offline' };
      return [
        await kjor(false, [{ type: 'pakker', pakker: [{ id: 'L1', lokal: true }] }]),
        await kjor(true, [{ type: 'pakker', pakker: [{ id: 'S1' }, 'junk', { id: 'S2' }] }]),
        await kjor(true, [feilet, { type: 'pakker', pakker: [{ id: 'L1', lokal: true }] }]),
        await kjor(true, [feilet, { type: 'pakker', pakker: [] }]),
        await kjor(true, [feilet, { type: 'error', kode: 'vert_prosess', melding: 'engine down' }]),
        await kjor(false, [{ type: 'ferdig', kode: 0 }]),
      ];
    });
    assert.deepEqual(r, [
      { sendt: [true], ider: ['L1'] },
      { sendt: [false], ider: ['S1', 'S2'] },
      { sendt: [false, true], ider: ['L1'] },
      { sendt: [false, true], feil: ['offline', 'nett'] },
      { sendt: [false, true], feil: ['offline', 'nett'] },
      { sendt: [true], feil: ['The component ended without the requested result.', 'vert_prosess'] },
    ]);
  });

  it('maps package rows to package records', async () => {
    const [full, bar, snapshot] = await side.evaluate(() => [
      pakkepostFra({
        id: 'p1', lokal: true, project_name: 'Bryggen', created_at: '2026-03-05T10:00:00Z', org_id: 'o1',
        pakke: 'tomtekart', area_km2: 0.1234, epsg: 25832, bbox_min_e: '10', bbox_min_n: 20, bbox_max_e: 30,
        bbox_max_n: 40, file_bytes: 400000, file_sha256: 'abc',
        inventar: {
          elementer: 900, nullpunkt: [1, 2], hoydedatum: 'NN2000', geodesi: { a: 1 }, survey_konvensjon: 's',
          crs_navn: 'UTM 32', advarsler: ['vann_linje'], advarsler_detaljer: [{ tema: 'vann_linje' }],
          tekstur_valg: ['ortofoto'], lagtre: [{ lag: 'KART-TERRENG' }], utsnitt: 'data:image/webp;base64,AA',
        },
      }),
      pakkepostFra({ id: 'p2', lokal: 'yes', created_at: 'not a date', utsnitt_utelatt: true }),
      pakkepostFra({
        id: 'p3', created_at: '2026-12-24T12:00:00Z', org_id: 'o2', org_name: 'Nordlys', pakke: '',
        product_snapshot: { product_name: 'Site map Pro' }, area_km2: 'x', file_bytes: 2600000,
        inventar: { lagtre_utelatt: true, lagtre: [{ lag: 'KART-BYGG-KONTEKST' }] },
      }),
    ]);
    assert.deepEqual(full, {
      id: 'p1', lokal: true, navn: 'Bryggen', konto_id: 'o1', konto: 'Company', nivaa: 'Tomtekart',
      dato: '5 Mar 2026', opprettet: '2026-03-05T10:00:00Z', areal_daa: 123, epsg: 25832, bbox: [10, 20, 30, 40],
      storrelse_mb: 1, lagtre: [{ lag: 'KART-TERRENG' }], lagtre_utelatt: false, sha: 'abc', elementer: 900,
      nullpunkt: [1, 2], hoydedatum: 'NN2000', geodesi: { a: 1 }, survey_konvensjon: 's', crs_navn: 'UTM 32',
      advarsler: ['vann_linje'], advarsler_detaljer: [{ tema: 'vann_linje' }], tekstur_valg: ['ortofoto'],
      utsnitt: 'data:image/webp;base64,AA', utsnitt_utelatt: false,
    });
    assert.deepEqual(bar, {
      id: 'p2', lokal: false, navn: 'Map', konto_id: null, konto: 'Personal', nivaa: 'Standard', dato: '',
      opprettet: 'not a date', areal_daa: null, epsg: null, bbox: null, storrelse_mb: null, lagtre: null,
      lagtre_utelatt: false, sha: null, elementer: null, nullpunkt: null, hoydedatum: null, geodesi: null,
      survey_konvensjon: null, crs_navn: null, advarsler: [], advarsler_detaljer: [], tekstur_valg: null,
      utsnitt: null, utsnitt_utelatt: true,
    });
    assert.equal(snapshot.navn, 'Map 24 Dec 2026');
    assert.equal(snapshot.konto, 'Nordlys');
    assert.equal(snapshot.nivaa, 'Site map Pro');
    assert.equal(snapshot.areal_daa, null);
    assert.equal(snapshot.storrelse_mb, 3);
    assert.equal(snapshot.lagtre, null, 'a tree the list left out is not taken from the row');
    assert.equal(snapshot.lagtre_utelatt, true);
    const nivaa = await side.evaluate(() => [{}, { pakke: 'basis' }, { pakke: '' }, { pakke: 'site plus' }]
      .map((r) => pakkepostFra(r).nivaa));
    assert.deepEqual(nivaa, ['Standard', 'Standard', 'Site map', 'Site plus']);
  });

  it('collects thumbnails as they arrive and keeps them when the request fails', async () => {
    const r = await side.evaluate(async () => {
      const { lagVert, lagKlokke, rolig } = window.testverktoy;
      const klokke = lagKlokke();
      const vert = lagVert();
      const api = byggNativAdapter(vert, { settTimer: klokke.settTimer, fjernTimer: klokke.fjernTimer });
      const tom = await api.hentUtsnitt([]);
      const tegnet = [];
      const lovnad = api.hentUtsnitt(['p1:aa', 'p2:bb'], (id, data) => tegnet.push([id, data]));
      await rolig();
      const konvolutt = JSON.parse(vert.kall.find((k) => k.navn === 'forespoersel').args[0]);
      const id = konvolutt.request_id;
      api.motta({ type: 'utsnitt', pakke: 'p1', data_uri: 'data:image/webp;base64,AA', request_id: id });
      api.motta({ type: 'utsnitt', pakke: 'p2', request_id: id });
      klokke.frem(120000);
      const bilder = await lovnad;
      return { tom, konvolutt, tegnet, bilder, antallKall: vert.kall.length };
    });
    assert.deepEqual(r.tom, {});
    assert.equal(r.antallKall, 1, 'an empty list sends nothing');
    assert.equal(r.konvolutt.command, 'utsnitt');
    assert.deepEqual(r.konvolutt.payload, { spek: 'p1:aa,p2:bb' });
    assert.deepEqual(r.tegnet, [['p1', 'data:image/webp;base64,AA'], ['p2', null]]);
    assert.deepEqual(r.bilder, { p1: 'data:image/webp;base64,AA', p2: null });
  });

  it('sends each command with its payload and awaits its reply type', async () => {
    const r = await side.evaluate(async () => {
      const { lagVert, rolig } = window.testverktoy;
      const svar = {
        login: { type: 'innlogget', id: 'u1', epost: 'a@b', navn: ' A ', orgs: [{ id: 'o1', navn: 'Org' }] },
        nokkel: { type: 'meg', id: 'u2', epost: 'c@d' },
        inventar: { type: 'inventar', inventar: { elementer: 3 } },
        'eksport:muligheter': { type: 'eksport_muligheter' },
        'eksport:kandidater': { type: 'eksport_kandidater', kandidater: [1] },
        'eksport:bestill': { type: 'eksport_bestilt', eksport: { id: 'e1' } },
        lokal: { type: 'lokal_pakke', pakke: { id: 'L9' } },
        versjon: { type: 'versjon', installert: '0.10.1' },
        sett: { type: 'sett', sett: [] },
        prosjektkontroll: { type: 'prosjektkontroll', status: 'ok' },
      };
      const sendt = [];
      const vert = lagVert({
        forespoersel: (tekst) => {
          const k = JSON.parse(tekst);
          sendt.push(k);
          const nokkel = k.command === 'eksport' ? 'eksport:' + k.payload.handling : k.command;
          // An event of another reply type first: only the awaited type settles.
          setTimeout(() => window.skarvlinBro.motta({ type: 'info', request_id: k.request_id }), 0);
          setTimeout(() => window.skarvlinBro.motta({ ...svar[nokkel], request_id: k.request_id }), 0);
          return 'ok';
        },
      });
      const api = byggNativAdapter(vert);
      window.skarvlinBro = api;
      const ut = {
        kandidater: (await api.eksportKandidater('o1')).kandidater,
        bestilt: (await api.eksportBestill('o1', 5110)).eksport,
        loggInn: await api.loggInn(),
        nokkel: await api.loggInnMedNokkel('key-1'),
        inventar: await api.hentInventar(17),
        muligheter: await api.eksportMuligheter(5),
        lokal: await api.lokalImport('C:\\a.zip'),
        versjon: (await api.sjekkOppdatering()).installert,
        manuell: (await api.sjekkOppdatering({ manuell: true })).installert,
        sett: (await api.innstillingssett({ handling: 'liste' })).type,
        kontroll: (await api.vurderProsjekt({ epsg: 25832, bbox: [1, 2, 3, 4], navn: 'x' }, 5110, [10, 20])).status,
      };
      await rolig();
      delete window.skarvlinBro;
      ut.sendt = sendt.map((k) => [k.command, k.payload]);
      return ut;
    });
    assert.deepEqual(r.loggInn, {
      id: 'u1', epost: 'a@b', navn: 'A', orgs: [{ id: 'o1', navn: 'Org', rolle: 'member', kan_kjope: true }],
      personkonto: null, planer: {},
    });
    assert.deepEqual(r.nokkel, { id: 'u2', epost: 'c@d', navn: null, orgs: [], personkonto: null, planer: {} });
    assert.deepEqual(r.inventar, { elementer: 3 });
    assert.deepEqual(r.muligheter, {});
    assert.deepEqual(r.lokal, { id: 'L9' });
    assert.equal(r.versjon, '0.10.1');
    assert.equal(r.sett, 'sett');
    assert.equal(r.kontroll, 'ok');
    assert.deepEqual(r.kandidater, [1]);
    assert.deepEqual(r.bestilt, { id: 'e1' });
    assert.deepEqual(r.sendt, [
      ['eksport', { handling: 'kandidater', ordre: 'o1' }],
      ['eksport', { handling: 'bestill', ordre: 'o1', epsg: '5110' }],
      ['login', {}],
      ['nokkel', { token: 'key-1' }],
      ['inventar', { id: '17' }],
      ['eksport', { handling: 'muligheter', ordre: '5' }],
      ['lokal', { sti: 'C:\\a.zip' }],
      ['versjon', {}],
      ['versjon', { manuell: true }],
      ['sett', { handling: 'liste' }],
      ['prosjektkontroll', {
        pakke: { epsg: 25832, bbox: [1, 2, 3, 4], nullpunkt: null, geodesi: null, survey_konvensjon: null },
        epsg: 5110, origo: [10, 20],
      }],
    ]);
  });

  it('waits 330 seconds for a sign-in and 120 for other requests', async () => {
    const r = await side.evaluate(async () => {
      const { lagVert, lagKlokke, rolig } = window.testverktoy;
      const klokke = lagKlokke();
      const api = byggNativAdapter(lagVert(), { settTimer: klokke.settTimer, fjernTimer: klokke.fjernTimer });
      const utfall = { login: 'pending', meg: 'pending' };
      api.loggInn().catch((e) => { utfall.login = e.kode; });
      api.hentMeg().catch((e) => { utfall.meg = e.kode; });
      await rolig();
      klokke.frem(120000);
      await rolig();
      const ved120 = { ...utfall };
      klokke.frem(209999);
      await rolig();
      const foer330 = { ...utfall };
      klokke.frem(1);
      await rolig();
      return { ved120, foer330, ved330: { ...utfall } };
    });
    assert.deepEqual(r.ved120, { login: 'pending', meg: 'nett' });
    assert.deepEqual(r.foer330, { login: 'pending', meg: 'nett' });
    assert.deepEqual(r.ved330, { login: 'nett', meg: 'nett' });
  });
});
