// The page's frame against a fake engine: start-up and sign-in, accounts,
// the map list and its cache, the error screen, sign-out, and the rule that
// outside text never becomes markup.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { fellesNettleser, aapneMedMotor, frem } from './hjelp.mjs';

const felles = fellesNettleser();

const skjerm = (side) => side.evaluate(() => document.body.dataset.skjerm);
const kortnavn = (side) => side.locator('#liste-innhold .kort-navn').allTextContents();

// A signed-in start: a stored token, the profile in the settings file, and
// a list of rows the test gives.
function innlogget(arg) {
  const profil = arg.profil || { id: 'u1', epost: 'kari@example.com', navn: 'Kari Nordmann', orgs: [] };
  const innst = arg.innst === undefined ? { versjon: 5, profil } : arg.innst;
  try {
    if (arg.lager) for (const [k, v] of Object.entries(arg.lager)) localStorage.setItem(k, JSON.stringify(v));
  } catch {
    // a fresh context has nothing to clear
  }
  const pakker = arg.pakker;
  window.testverktoy.lagMotor({
    pakker: arg.holdPakker ? null : (p) => (p.lokalt && arg.lokale ? { type: 'pakker', pakker: arg.lokale }
      : arg.pakkeFeil && !p.lokalt ? { type: 'error', kode: arg.pakkeFeil, melding: 'refused' }
        : { type: 'pakker', pakker: p.lokalt ? [] : pakker }),
    meg: arg.holdMeg ? null : { type: 'meg', ...profil },
    versjon: arg.versjon === undefined ? { type: 'versjon', installert: '0.10.1', nyeste: true } : arg.versjon,
    sett: { type: 'sett', sett: [] },
  }, {
    hentLagretNokkel: 'hode.eyJlbWFpbCI6Imthcmlub0BleGFtcGxlLmNvbSJ9.sig',
    hentInnstillinger: innst === null ? '' : JSON.stringify(innst),
    hentProsjektInfo: JSON.stringify(arg.prosjekt || { navn: 'P', sti: 'C:\\P.pln', utitlet: false }),
    prosjektKart: JSON.stringify({ ider: arg.ider || [], umerkede: false }),
    hentAttributter: '{}',
    loggUt: arg.loggUt || 'ok',
  });
}

const rad = (id, navn, ekstra) => ({ id, project_name: navn, created_at: '2026-11-02T09:00:00Z', area_km2: 0.01,
  epsg: 25832, ...ekstra });

describe('start-up', () => {
  it('asks the profile and the version again when a project change right after start rejected them', async () => {
    const side = await aapneMedMotor(felles.nettleser, felles.sidefil, innlogget, {
      pakker: [rad('a', 'A')], holdMeg: true, versjon: null,
    });
    await frem(side, 100);
    const antall = (kommando) => side.evaluate((k) => window.motor.kommandoer().filter((c) => c === k).length, kommando);
    assert.equal(await antall('meg'), 1);
    assert.equal(await antall('versjon'), 1);
    // The project opened right after start: every pending request is rejected.
    await side.evaluate(() => window.taHendelse({ type: 'prosjekt' }));
    await frem(side, 100);
    assert.equal(await antall('meg'), 2, 'the profile refresh is asked again');
    assert.equal(await antall('versjon'), 2, 'the version check is asked again');
    // The held requests answer oldest first: the rejected ones' answers are dropped, the new ones count.
    await side.evaluate(() => {
      for (let i = 0; i < 2; i += 1) {
        window.motor.svar('versjon', { type: 'versjon', installert: '0.10.1', nyeste: false,
          tilgjengelig: '0.12.0', foreldet: true, minimum: '0.11.0', url: '/last-ned', notat: '' });
      }
    });
    await frem(side, 100);
    assert.equal(await skjerm(side), 'foreldet');
    await side.evaluate(() => {
      for (let i = 0; i < 2; i += 1) window.motor.svar('meg', { type: 'meg', id: 'u1', epost: 'ny@example.com', navn: 'Ny', orgs: [] });
    });
    await frem(side, 100);
    assert.equal(await side.evaluate(() => skarvlinSide.bruker.epost), 'ny@example.com');
  });

  it('asks the version once more at most, and the profile for as long as project changes reject it', async () => {
    const side = await aapneMedMotor(felles.nettleser, felles.sidefil, innlogget, {
      pakker: [rad('a', 'A')], holdMeg: true, versjon: null,
    });
    await frem(side, 100);
    const antall = (kommando) => side.evaluate((k) => window.motor.kommandoer().filter((c) => c === k).length, kommando);
    for (let i = 0; i < 3; i += 1) {
      await side.evaluate(() => window.taHendelse({ type: 'prosjekt' }));
      await frem(side, 100);
    }
    assert.equal(await antall('meg'), 4);
    assert.equal(await antall('versjon'), 2);
  });

  it('shows My maps from the cache at once with a stored token and a cached profile', async () => {
    const side = await aapneMedMotor(felles.nettleser, felles.sidefil, innlogget, {
      holdPakker: true,
      holdMeg: true,
      lager: { 'sk-pakker': { versjon: 2, eier: 'u1', pakker: [
        { id: 'a', navn: 'Cached server map', lokal: false, konto_id: null, konto: 'Personal', nivaa: 'Standard', dato: '2 Nov 2026' },
        { id: 'b', navn: 'Cached local map', lokal: true, konto_id: null, konto: 'Personal', nivaa: 'Standard', dato: '1 Nov 2026' },
      ] } },
    });
    await frem(side, 50);
    assert.equal(await skjerm(side), 'liste');
    assert.deepEqual((await kortnavn(side)).sort(), ['Cached local map', 'Cached server map']);
    const k = await side.evaluate(() => window.motor.kommandoer());
    assert.ok(k.includes('pakker') && k.includes('meg'), k.join());
    assert.equal(await side.evaluate(() => window.motor.holdt.length), 2, 'the network has not answered');
    assert.equal(await side.evaluate(() => skarvlinSide.bruker.navn), 'Kari Nordmann');
  });

  it('shows only the local maps of a cache that another user fetched', async () => {
    const side = await aapneMedMotor(felles.nettleser, felles.sidefil, innlogget, {
      holdPakker: true,
      lager: { 'sk-pakker': { versjon: 2, eier: 'someone-else', pakker: [
        { id: 'a', navn: 'Their map', lokal: false }, { id: 'b', navn: 'Local map', lokal: true },
      ] } },
    });
    await frem(side, 50);
    assert.deepEqual(await kortnavn(side), ['Local map']);
  });

  it('reads the e-mail from the token for display when no profile is cached, and goes to sign-in without a token', async () => {
    const side = await aapneMedMotor(felles.nettleser, felles.sidefil, innlogget, { innst: null, holdPakker: true, holdMeg: true });
    await frem(side, 100);
    assert.equal(await side.evaluate(() => skarvlinSide.bruker.epost), 'karino@example.com');
    const uten = await aapneMedMotor(felles.nettleser, felles.sidefil, () => {
      window.testverktoy.lagMotor({});
    });
    await frem(uten, 100);
    assert.equal(await skjerm(uten), 'login');
  });
});

describe('sign-in', () => {
  it('sign-in with the browser shows the welcome for at least 900 ms, then the list; a failure opens the key field', async () => {
    const side = await aapneMedMotor(felles.nettleser, felles.sidefil, () => {
      window.testverktoy.lagMotor({
        login: null,
        pakker: { type: 'pakker', pakker: [{ id: 'x', project_name: 'First map' }] },
        versjon: { type: 'versjon', installert: '0.10.1', nyeste: true },
        sett: { type: 'sett', sett: [] },
      }, { hentAttributter: '{}', hentInnstillinger: '{"versjon":5}' });
    });
    await frem(side, 50);
    await side.click('#login-knapp');
    assert.equal(await side.textContent('#login-hint'), 'Your browser is open. Finish signing in there…');
    assert.equal(await side.isDisabled('#login-knapp'), true);
    await side.evaluate(() => window.motor.svar('login', { type: 'innlogget', id: 'u9', epost: 'ola@example.com', navn: null, orgs: [] }));
    await frem(side, 100);
    assert.equal(await skjerm(side), 'velkommen');
    assert.equal(await side.textContent('#velkommen-tittel'), 'Welcome back, ola');
    await frem(side, 850);
    assert.equal(await skjerm(side), 'liste');
    assert.deepEqual(await kortnavn(side), ['First map']);
    assert.equal(await side.isDisabled('#login-knapp'), false);
    await frem(side, 400);
    const lagret = await side.evaluate(() => window.skarvlinVert.kall.filter((k) => k.navn === 'lagreInnstillinger')
      .map((k) => JSON.parse(k.args[0]).profil?.epost ?? null));
    assert.ok(lagret.includes('ola@example.com'), 'the profile is stored in the settings');

    const feilet = await aapneMedMotor(felles.nettleser, felles.sidefil, () => {
      window.testverktoy.lagMotor({ login: { type: 'error', kode: 'bruk_nokkel', melding: 'x' }, nokkel: { type: 'error', kode: 'token', melding: 'bad' } });
    });
    await frem(feilet, 50);
    await feilet.click('#login-knapp');
    await frem(feilet, 50);
    assert.equal(await skjerm(feilet), 'login');
    assert.equal(await feilet.textContent('#login-hint'), "Sign-in couldn't complete here. Use an access key instead.");
    assert.equal(await feilet.isVisible('#nokkel-felt'), true);
    await feilet.fill('#nokkel-felt', 'wrong');
    await feilet.click('#nokkel-knapp');
    await frem(feilet, 50);
    assert.equal(await feilet.textContent('#nokkel-hint'), "The key wasn't accepted. Make sure you copied all of it, and try again.");
    assert.equal(await skjerm(feilet), 'login', 'no error screen for a refused key');
  });
});

describe('sign-in with a key', () => {
  it('takes an empty field as nothing, and signs in on Enter with the trimmed key', async () => {
    const side = await aapneMedMotor(felles.nettleser, felles.sidefil, () => {
      window.testverktoy.lagMotor({
        login: { type: 'error', kode: 'login', melding: 'x' },
        nokkel: () => ({ type: 'meg', id: 'u5', epost: 'key@example.com', orgs: [] }),
        pakker: { type: 'pakker', pakker: [] },
        versjon: { type: 'versjon', nyeste: true },
        sett: { type: 'sett', sett: [] },
      }, { hentAttributter: '{}' });
    });
    await frem(side, 50);
    await side.click('#login-knapp');
    await frem(side, 50);
    assert.equal(await side.textContent('#login-hint'), "Sign-in didn't complete. Try again, or use an access key.");
    await side.press('#nokkel-felt', 'Enter');
    await frem(side, 50);
    assert.deepEqual(await side.evaluate(() => window.motor.kommandoer()), ['login'], 'an empty key sends nothing');
    assert.equal(await side.evaluate(() => document.activeElement.id), 'nokkel-felt');
    await side.fill('#nokkel-felt', '  eyJ.key.sig  ');
    await side.press('#nokkel-felt', 'Enter');
    await frem(side, 200);
    assert.equal(await skjerm(side), 'liste');
    assert.deepEqual(await side.evaluate(() => window.motor.sendt.find((k) => k.command === 'nokkel').payload), { token: 'eyJ.key.sig' });
    assert.equal(await side.inputValue('#nokkel-felt'), '');
    assert.equal(await side.evaluate(() => location.search + location.hash), '', 'the form never navigates');
  });
});

describe('accounts', () => {
  const firma = { id: 'u1', epost: 'kari@example.com', navn: 'Kari Nordmann',
    orgs: [{ id: 'org1', navn: 'Nordlys Arkitekter', rolle: 'admin' }],
    planer: { org1: { navn: 'Office', gjenstaar_km2: 12.46 } } };

  it('starts with the one company that owns every server map, and stores the choice', async () => {
    const side = await aapneMedMotor(felles.nettleser, felles.sidefil, innlogget, {
      profil: firma,
      pakker: [rad('a', 'A', { org_id: 'org1', org_name: 'Nordlys Arkitekter' }), rad('b', 'B', { org_id: 'org1', org_name: 'Nordlys Arkitekter' })],
    });
    await frem(side, 100);
    const r = await side.evaluate(() => ({ aktiv: skarvlinSide.aktivKontoId, lagret: localStorage.getItem('sk-aktiv-konto:u1'),
      etikett: document.getElementById('konto-knapp').getAttribute('aria-label'), tekst: document.getElementById('konto-knapp').textContent }));
    assert.deepEqual(r, { aktiv: 'org1', lagret: 'org1', etikett: 'Account: Nordlys Arkitekter, NA', tekst: 'NA' });
    await side.click('#konto-knapp');
    const meny = await side.locator('#konto-meny').innerText();
    assert.match(meny, /Company · Admin/);
    assert.match(meny, /Office · 12\.5 km² left this month/);
    assert.match(meny, /Company settings/);
    assert.doesNotMatch(meny, /Link a company/);
  });

  it('falls back to the personal account when the stored company is gone, and opens account links with the context', async () => {
    const side = await aapneMedMotor(felles.nettleser, felles.sidefil, innlogget, {
      profil: firma,
      lager: { 'sk-aktiv-konto:u1': 'org-left' },
      pakker: [rad('a', 'A', { org_id: 'org1', org_name: 'Nordlys Arkitekter' })],
    });
    await frem(side, 100);
    assert.equal(await side.evaluate(() => skarvlinSide.aktivKontoId), null, 'a stored choice counts, even a stale one');
    await side.click('#konto-knapp');
    await side.click('#konto-meny button:has-text("Nordlys Arkitekter")');
    await side.click('#konto-knapp');
    await side.click('#konto-meny button:text-is("Billing & receipts")');
    const r = await side.evaluate(() => ({
      apnet: window.skarvlinVert.kall.filter((k) => k.navn === 'apneEkstern').map((k) => k.args[0]),
      kontekst: [medKontoKontekst('/lag'), medKontoKontekst('/min-side?x=1#konto')],
    }));
    assert.deepEqual(r.apnet, ['/min-side?sk_context=org1#fakturering']);
    assert.deepEqual(r.kontekst, ['/lag?sk_context=org1', '/min-side?x=1&sk_context=org1#konto']);
  });

  it('with "vis_alle_kontoer" false and the personal account lists local and personal maps only', async () => {
    const side = await aapneMedMotor(felles.nettleser, felles.sidefil, innlogget, {
      profil: firma,
      innst: { versjon: 5, vis_alle_kontoer: false, profil: firma },
      lager: { 'sk-aktiv-konto:u1': 'personal' },
      pakker: [rad('a', 'Company map', { org_id: 'org1', org_name: 'Nordlys Arkitekter' }), rad('b', 'Own map'),
        rad('c', 'Local map', { lokal: true })],
    });
    await frem(side, 100);
    assert.deepEqual((await kortnavn(side)).sort(), ['Local map', 'Own map']);
    await side.evaluate(() => { skarvlinSide.innst.vis_alle_kontoer = true; tegnPakker(); });
    assert.equal((await kortnavn(side)).length, 3);
  });
});

describe('the map list', () => {
  it('searches accent-blind over name, account, level and date, sorts, and says when nothing matches', async () => {
    const side = await aapneMedMotor(felles.nettleser, felles.sidefil, innlogget, {
      pakker: [rad('a', 'Søndre Ås', { created_at: '2026-01-05T00:00:00Z', area_km2: 0.5 }),
        rad('b', 'Bryggen', { created_at: '2026-03-05T00:00:00Z', area_km2: 0.1, pakke: 'tomtekart' }),
        rad('c', 'Åkeren', { created_at: '2026-02-05T00:00:00Z', area_km2: 0.9 })],
    });
    await frem(side, 100);
    const tilfeller = [
      ['', 'nyest', ['Bryggen', 'Åkeren', 'Søndre Ås']],
      ['', 'eldst', ['Søndre Ås', 'Åkeren', 'Bryggen']],
      ['', 'navn', ['Bryggen', 'Søndre Ås', 'Åkeren']],
      ['', 'areal', ['Åkeren', 'Søndre Ås', 'Bryggen']],
      ['  søndre AS ', 'nyest', ['Søndre Ås']],
      ['akeren', 'nyest', ['Åkeren']],
      ['sondre', 'nyest', []],
      ['tomtek', 'nyest', ['Bryggen']],
      ['mar 2026', 'nyest', ['Bryggen']],
    ];
    for (const [sok, sortering, forventet] of tilfeller) {
      await side.fill('#sok', sok);
      await side.selectOption('#sortering', sortering);
      assert.deepEqual(await kortnavn(side), forventet, `${sok} / ${sortering}`);
    }
    await side.fill('#sok', 'xyz');
    assert.equal(await side.textContent('#liste-innhold .tom-tittel'), 'No maps match “xyz”.');
  });

  it('puts the maps in the project first with their import time', async () => {
    const side = await aapneMedMotor(felles.nettleser, felles.sidefil, innlogget, {
      ider: ['b', 'c'],
      lager: { 'sk-importert': { 'C:\\P.pln': { b: new Date(Date.UTC(2026, 11, 18, 12, 55)).toISOString() } } },
      pakker: [rad('a', 'A'), rad('b', 'B'), rad('c', 'C')],
    });
    await frem(side, 100);
    const r = await side.evaluate(() => ({
      titler: [...document.querySelectorAll('#liste-innhold .seksjon-tittel')].map((e) => e.textContent),
      merker: [...document.querySelectorAll('.merke-importert')].map((e) => e.closest('.kort').dataset.id + ':' + e.textContent),
    }));
    assert.deepEqual(r.titler, ['In this project', 'Your maps']);
    assert.deepEqual(r.merker.sort(), ['b:✓ Imported 5 min ago', 'c:✓ Imported']);
  });

  it('keeps the cached server list and says so when only the local fallback answers', async () => {
    const side = await aapneMedMotor(felles.nettleser, felles.sidefil, innlogget, {
      pakkeFeil: 'nett',
      lokale: [rad('l', 'On this computer', { lokal: true })],
      lager: { 'sk-pakker': { versjon: 2, eier: 'u1', pakker: [{ id: 's', navn: 'Server map', lokal: false }] } },
    });
    await frem(side, 100);
    assert.deepEqual((await kortnavn(side)).sort(), ['On this computer', 'Server map']);
    assert.equal(await side.textContent('#liste-varsel'), "Couldn't reach your account. Showing the maps on this computer.");
    const cache = await side.evaluate(() => JSON.parse(localStorage.getItem('sk-pakker')));
    assert.deepEqual(cache.pakker.map((p) => p.id), ['s'], 'the cached server list is not overwritten');
  });

  it('goes to sign-in when the signed-in list answers "token"', async () => {
    const side = await aapneMedMotor(felles.nettleser, felles.sidefil, innlogget, {
      pakkeFeil: 'token', lokale: [rad('l', 'Local', { lokal: true })],
    });
    await frem(side, 100);
    assert.equal(await skjerm(side), 'feil');
    assert.equal(await side.textContent('#feil-tittel'), 'Your session has expired');
    await side.click('#feil-tilbake');
    assert.equal(await skjerm(side), 'login');
  });

  it('asks again for a list that a project change made stale, without an error screen', async () => {
    const side = await aapneMedMotor(felles.nettleser, felles.sidefil, innlogget, { holdPakker: true });
    await frem(side, 100);
    await side.evaluate(() => window.__skHendelseB64(btoa('{"type":"prosjekt"}')));
    await frem(side, 100);
    assert.equal(await skjerm(side), 'liste');
    const antall = await side.evaluate(() => window.motor.sendt.filter((k) => k.command === 'pakker').length);
    assert.equal(antall, 2, 'the list is asked for again');
  });

  it('keeps the import marks of an untitled project only until the next project change', async () => {
    const side = await aapneMedMotor(felles.nettleser, felles.sidefil, innlogget, {
      prosjekt: { navn: '', sti: '', utitlet: true },
      pakker: [rad('a', 'A')],
    });
    await side.evaluate(() => { window.skarvlinVert = Object.assign(window.skarvlinVert, {}); });
    await frem(side, 100);
    const r = await side.evaluate(async () => {
      // The project cannot name its maps here: only the remembered marks count.
      skarvlinSide.prosjektKartIder = null;
      merkImportert('a');
      const foer = Object.keys(importertMap());
      window.__skHendelseB64(btoa('{"type":"prosjekt"}'));
      skarvlinSide.prosjektKartIder = null;
      return { foer, etter: Object.keys(importertMap()), lagret: localStorage.getItem('sk-importert') };
    });
    assert.deepEqual(r, { foer: ['a'], etter: [], lagret: null });
  });
});

describe('error screen', () => {
  it('shows curated texts and only a clean reference', async () => {
    const side = await aapneMedMotor(felles.nettleser, felles.sidefil, () => window.testverktoy.lagMotor({}));
    await frem(side, 50);
    const tilfeller = [
      ['nett', 'abc-123_X', false, "Can't reach Skarvlin", 'Check your connection and try again in a moment.', 'Error reference: abc-123_X', true],
      ['georef_laast', 'has blank', false, 'The survey point is locked', null, '', true],
      ['native', 'x'.repeat(101), true, 'Archicad could not complete the import',
        'The project contains changes from this import. Check the imported map before importing again.', '', false],
      ['opprydding', 'ref', false, 'The import could not be fully cleaned up', null, 'Error reference: ref', false],
      ['something_new', '', false, 'Something went wrong', 'Try again. Contact us if it continues.', '', true],
    ];
    for (const [kode, ref, endret, tittel, rad, referanse, igjen] of tilfeller) {
      const r = await side.evaluate(([kode, ref, endret]) => {
        visFeil(kode, 'C:\\secret\\path failed', ref, endret);
        const tekst = (id) => document.getElementById(id).textContent;
        return { tittel: tekst('feil-tittel'), rad: tekst('feil-rad'), ref: document.getElementById('feil-ref').hidden ? '' : tekst('feil-ref'),
          igjen: !document.getElementById('feil-igjen').hidden, side: document.body.innerText.includes('secret') };
      }, [kode, ref, endret]);
      assert.equal(r.tittel, tittel, kode);
      if (rad) assert.equal(r.rad, rad, kode);
      assert.equal(r.ref, referanse, kode);
      assert.equal(r.igjen, igjen, kode);
      assert.equal(r.side, false, 'the message reaches the console only');
    }
  });
});

describe('sign-out', () => {
  it('stays signed in when the add-on refuses, and forgets the user when it answers "ok"', async () => {
    // Only the add-on's answer that an import runs speaks of an import;
    // any other refusal says that sign-out failed.
    for (const [svar, melding] of [['feil: en import kjorer', /import is finishing/], ['maybe', /^Sign-out didn't complete\. Try again\.$/],
      ['feil: ukjent', /^Sign-out didn't complete\. Try again\.$/]]) {
      const side = await aapneMedMotor(felles.nettleser, felles.sidefil, innlogget, { pakker: [rad('a', 'A')], loggUt: svar });
      await frem(side, 100);
      const foer = await side.evaluate(() => ({ ...skarvlinSide.tellere }));
      await side.click('#konto-knapp');
      await side.click('#logg-ut');
      await frem(side, 50);
      assert.equal(await skjerm(side), 'liste', svar);
      assert.equal(await side.evaluate(() => skarvlinSide.bruker !== null), true, svar);
      assert.match(await side.textContent('#melding'), melding);
      assert.deepEqual(await side.evaluate(() => ({ ...skarvlinSide.tellere })), foer, 'no counter moved');
    }

    const ok = await aapneMedMotor(felles.nettleser, felles.sidefil, innlogget, { pakker: [rad('a', 'A')] });
    await frem(ok, 100);
    await ok.click('#konto-knapp');
    await ok.click('#logg-ut');
    await frem(ok, 500);
    const r = await ok.evaluate(() => ({
      skjerm: document.body.dataset.skjerm, bruker: skarvlinSide.bruker, cache: localStorage.getItem('sk-pakker'),
      hint: document.getElementById('login-hint').textContent,
      profilLagret: window.skarvlinVert.kall.filter((k) => k.navn === 'lagreInnstillinger').map((k) => 'profil' in JSON.parse(k.args[0])).at(-1),
    }));
    assert.deepEqual(r, { skjerm: 'login', bruker: null, cache: null,
      hint: 'Your browser opens. Sign in the way you do on the website, and we continue here.', profilLagret: false });
  });
});

describe('outside text stays text', () => {
  const ondt = [
    '<img src=x onerror="window.__inn=(window.__inn||0)+1">',
    '<script>window.__inn=(window.__inn||0)+1</script>',
    '"><svg onload="window.__inn=(window.__inn||0)+1">',
    '<b>bold</b>',
  ];

  it('shows hostile names, server texts and attribute names as text in every place', async () => {
    for (const navn of ondt) {
      const side = await aapneMedMotor(felles.nettleser, felles.sidefil, (navn) => {
        const profil = { id: 'u1', epost: navn + '@x', navn, orgs: [{ id: 'o1', navn, rolle: 'admin' }], planer: { o1: { navn } } };
        window.testverktoy.lagMotor({
          pakker: { type: 'pakker', pakker: [
            { id: 'a', project_name: navn, org_id: 'o1', org_name: navn, product_snapshot: { product_name: navn }, epsg: 25832,
              bbox_min_e: 0, bbox_min_n: 0, bbox_max_e: 100, bbox_max_n: 80,
              inventar: { elementer: 5, crs_navn: navn, hoydedatum: navn, lagtre: { lag: [{ navn: 'KART-' + navn, dim: '3D', tema: 'bygg', antall: 1 }] } } },
            { id: 'b', project_name: 'Second', epsg: 25832 },
          ] },
          meg: { type: 'meg', ...profil },
          versjon: { type: 'versjon', installert: navn, nyeste: false, tilgjengelig: navn, notat: navn, url: 'javascript:alert(1)' },
          sett: { type: 'sett', sett: [{ id: 's1', navn, innhold: { versjon: 5, pennesett: navn, grupper: { bygg: { overflate: navn } } }, skjema_versjon: 5, revisjon: 1 }] },
          prosjektkontroll: (p) => ({ type: 'prosjektkontroll', status: 'ok', harOrigo: false, epsg: p.epsg, nullpunkt: [1, 2], forutsetning: '{}', melding: navn }),
          eksport: (p) => (p.handling === 'muligheter'
            ? { type: 'eksport_muligheter', muligheter: { kan_eksportere: true, alternativer: [{ epsg: 5110, navn }], eksporter: [{ id: 'e', epsg: 5110, status: 'feilet', feil: navn }] } }
            : p.handling === 'bestill' ? { type: 'eksport_bestilt', eksport: { id: 'e2', epsg: 5110, status: 'feilet', feil: navn } }
              : { type: 'eksport_kandidater', kandidater: [{ epsg: 4258, navn }] }),
        }, {
          hentLagretNokkel: 'a.b.c',
          hentInnstillinger: JSON.stringify({ versjon: 5, profil, komb_mal: { [navn]: '3d' } }),
          hentProsjektInfo: JSON.stringify({ navn, sti: navn, utitlet: false }),
          prosjektKart: JSON.stringify({ ider: ['b'], umerkede: false }),
          hentAttributter: JSON.stringify({ lag: ['Archicad Layer', navn], lagkombinasjoner: [navn], linjetyper: [navn], overflater: [navn],
            dekkfyll: [navn], fyllmonstre: { [navn]: [255, 255, 255, 255, 255, 255, 255, 255] }, penner: [], pennesett: [{ navn, penner: [] }, { navn: navn + '2', penner: [] }] }),
        });
      }, navn);
      // The page's own inline scripts, before any outside text is drawn.
      const egneSkript = await side.evaluate(() => document.scripts.length);
      await frem(side, 200);
      await side.fill('#sok', navn);
      await side.fill('#sok', '');
      await side.fill('#sok', navn + ' nothing');
      assert.ok((await side.textContent('#liste-innhold')).includes(navn), 'the echoed search');
      await side.fill('#sok', '');
      await side.click('#konto-knapp');
      assert.ok((await side.locator('#konto-meny').innerText()).includes(navn));
      await side.keyboard.press('Escape');
      await side.click('.kort[data-id="a"]');
      await frem(side, 300);
      await side.click('#prosjekt-lag summary');
      assert.ok((await side.textContent('#prosjekt-advarsler')).includes(navn), 'the placement answer\'s message');
      assert.ok((await side.textContent('#prosjekt-hode')).includes(navn));
      await side.selectOption('#system-velger', '5110');
      await frem(side, 300);
      await side.click('#import-knapp');
      await frem(side, 300);
      await side.click('#dialog [data-valg="ny"]');
      await frem(side, 400);
      assert.ok((await side.textContent('#system-status')).includes(navn), "the export's error");
      await side.click('[data-skjerm="innstillinger"]');
      await frem(side, 300);
      await side.selectOption('#sett-velger', 's1');
      await frem(side, 100);
      await side.click('#oppdatering-knapp');
      await frem(side, 100);
      assert.ok((await side.textContent('#oppdatering-status')).includes(navn), "the version's note");
      await side.click('#oppdatering-status button');
      await frem(side, 50);
      const r = await side.evaluate(() => ({
        inn: window.__inn ?? 0,
        fremmede: document.querySelectorAll('img[src="x"], #s-prosjekt b, #liste-innhold b, #innst-innhold b, #konto-meny b, svg[onload], script:not([src])').length,
        handlere: [...document.querySelectorAll('*')].filter((e) => [...e.attributes].some((a) => /^on/i.test(a.name))).length,
        apnet: window.skarvlinVert.kall.filter((k) => k.navn === 'apneEkstern').map((k) => k.args[0]),
      }));
      assert.equal(r.inn, 0, navn);
      assert.equal(r.handlere, 0, navn);
      assert.equal(r.fremmede, egneSkript, navn);
      assert.deepEqual(r.apnet, ['/min-side'], 'an address that is neither https nor a path falls back');
      assert.deepEqual(side.sidefeil, []);
    }
  });

  it('uses a thumbnail only when it is a PNG, JPEG or WebP data address', async () => {
    const side = await aapneMedMotor(felles.nettleser, felles.sidefil, () => window.testverktoy.lagMotor({}));
    await frem(side, 50);
    const tilfeller = [
      ['data:image/png;base64,iVBORw0KGgo=', true],
      ['data:image/jpeg;base64,/9j/4AAQ', true],
      ['data:image/webp;base64,UklGRg==', true],
      ['data:image/svg+xml;base64,PHN2Zz48L3N2Zz4=', false],
      ['data:text/html;base64,PHNjcmlwdD4=', false],
      ['javascript:alert(1)', false],
      ['https://example.com/a.png', false],
      ['data:image/png;base64,iVBOR" onerror="x', false],
      [null, false],
    ];
    const r = await side.evaluate((tilfeller) => tilfeller.map(([u]) => {
      skarvlinSide.utsnitt = {};
      const kort = document.createElement('div');
      kort.append(miniatyr({ id: 'p', utsnitt: u, sha: 's', bbox: [0, 0, 10, 10] }));
      const img = kort.querySelector('img');
      return img ? img.getAttribute('src') === u : false;
    }), tilfeller);
    assert.deepEqual(r, tilfeller.map(([, ja]) => ja));
  });
});

describe('uploading a map file', () => {
  function medFil(arg) {
    window.testverktoy.lagMotor({
      pakker: (p) => ({ type: 'pakker', pakker: window.lastetOpp ? [{ id: 'l1', project_name: 'From disk', lokal: true }] : [] }),
      lokal: (p) => {
        if (arg.feil) return { type: 'error', kode: arg.feil, melding: 'bad zip' };
        window.lastetOpp = p.sti;
        return { type: 'lokal_pakke', pakke: { id: 'l1' } };
      },
      prosjektkontroll: null,
    }, { velgKartfil: arg.sti, hentAttributter: '{}' });
  }

  it('opens the new map after the upload, does nothing when cancelled, and names a bad file', async () => {
    const tilfeller = [
      [{ sti: 'C:\\Downloads\\kart.zip' }, 'prosjekt', null],
      [{ sti: '' }, 'liste', null],
      [{ sti: 'C:\\x.zip', feil: 'lokal_ugyldig' }, 'feil', "The file couldn't be opened as a map"],
    ];
    for (const [arg, forventet, tittel] of tilfeller) {
      const side = await aapneMedMotor(felles.nettleser, felles.sidefil, medFil, arg);
      await frem(side, 50);
      await side.click('#lokal-knapp');
      await frem(side, 100);
      assert.equal(await side.isVisible('#last-opp'), true);
      await side.click('#last-opp');
      await frem(side, 100);
      assert.equal(await skjerm(side), forventet, JSON.stringify(arg));
      if (tittel) assert.equal(await side.textContent('#feil-tittel'), tittel);
      if (forventet === 'prosjekt') {
        assert.match(await side.textContent('#prosjekt-hode'), /From disk/);
        assert.equal(await side.evaluate(() => window.lastetOpp), 'C:\\Downloads\\kart.zip');
      }
    }
  });
});

describe('About rows, the outdated screen and help', () => {
  function medVersjon(arg) {
    window.testverktoy.lagMotor({
      pakker: { type: 'pakker', pakker: [] },
      meg: { type: 'meg', id: 'u1', epost: 'k@x', orgs: [] },
      sett: { type: 'sett', sett: [] },
      versjon: arg.versjon === null ? null : { type: 'versjon', ...arg.versjon },
    }, {
      hentLagretNokkel: 'a.b.c', hentAttributter: '{}',
      hentOppdatering: arg.oppdatering || '{"status":"ingen","apx_klar":"","motor_klar":"","detalj":""}',
      startAvinstallering: arg.avinstaller === undefined ? 'ok' : arg.avinstaller,
    });
  }

  it('shows the outdated screen when the service says so, and opens only a safe address', async () => {
    const tilfeller = [
      [{ foreldet: true, installert: '0.9.0', minimum: '0.10.0', url: 'https://skarvlin.example/last-ned' }, 'Installed 0.9.0 · required 0.10.0', 'https://skarvlin.example/last-ned'],
      [{ foreldet: true, installert: '', minimum: '', url: 'file:///C:/evil.exe' }, 'Installed ?', '/min-side'],
      [{ foreldet: true, installert: '0.9.0', minimum: '', url: '//evil.example/x' }, 'Installed 0.9.0', '/min-side'],
    ];
    for (const [versjon, linje, adresse] of tilfeller) {
      const side = await aapneMedMotor(felles.nettleser, felles.sidefil, medVersjon, { versjon });
      await frem(side, 200);
      assert.equal(await skjerm(side), 'foreldet');
      assert.equal(await side.textContent('#foreldet-versjon'), linje);
      await side.click('#foreldet-knapp');
      const apnet = await side.evaluate(() => window.skarvlinVert.kall.filter((k) => k.navn === 'apneEkstern').map((k) => k.args[0]));
      assert.deepEqual(apnet, [adresse]);
    }
  });

  it('answers "Check for updates" by the reply, and says when a downloaded release waits', async () => {
    const tilfeller = [
      [{ installert: '0.10.1', nyeste: true }, null, "You're on the latest version (0.10.1)."],
      [{ installert: '0.10.1', nyeste: true, tilgjengelig: '0.10.1' }, null, "You're on the latest version (0.10.1)."],
      [{ installert: '0.10.1', nyeste: false, tilgjengelig: '0.11.0', notat: 'Faster imports.' }, null, 'Version 0.11.0 is ready. Faster imports. Update'],
      [null, null, 'checking…'],
      // A failed update does not take the place of "checking…" while the check runs.
      [null, '{"status":"feilet","apx_klar":"","motor_klar":"","detalj":"Plugin verification failed."}', 'checking…'],
      [{ installert: '0.10.1', nyeste: true }, '{"status":"klar","apx_klar":"0.11.2","motor_klar":"","detalj":""}',
        'Version 0.11.2 is downloaded and ready — it takes over next time you start Archicad.'],
    ];
    for (const [versjon, oppdatering, forventet] of tilfeller) {
      const side = await aapneMedMotor(felles.nettleser, felles.sidefil, medVersjon, { versjon, oppdatering });
      await frem(side, 200);
      await side.click('[data-skjerm="innstillinger"]');
      await frem(side, 50);
      await side.click('#oppdatering-knapp');
      await frem(side, 50);
      assert.equal(await side.textContent('#oppdatering-status'), forventet, JSON.stringify(versjon));
    }
  });

  it('says why the last update failed when Settings opens, and asks the add-on for a manual check', async () => {
    const tilfeller = [
      ['{"status":"feilet","apx_klar":"","motor_klar":"","detalj":"Plugin verification failed."}',
        "The last update couldn't be installed: Plugin verification failed."],
      ['{"status":"feilet","apx_klar":"","motor_klar":"","detalj":""}', ''],
      ['{"status":"ingen","apx_klar":"","motor_klar":"","detalj":"Plugin verification failed."}', ''],
    ];
    for (const [oppdatering, forventet] of tilfeller) {
      const side = await aapneMedMotor(felles.nettleser, felles.sidefil, medVersjon,
        { versjon: { installert: '0.10.1', nyeste: true }, oppdatering });
      await frem(side, 200);
      await side.click('[data-skjerm="innstillinger"]');
      await frem(side, 50);
      assert.equal(await side.textContent('#oppdatering-status'), forventet, oppdatering);
      await side.click('#oppdatering-knapp');
      await frem(side, 50);
      assert.equal(await side.textContent('#oppdatering-status'), "You're on the latest version (0.10.1).");
      const nyttelaster = await side.evaluate(() => window.skarvlinVert.kall
        .filter((k) => k.navn === 'forespoersel').map((k) => JSON.parse(k.args[0]))
        .filter((k) => k.command === 'versjon').map((k) => k.payload));
      assert.deepEqual(nyttelaster.at(-1), { manuell: true });
    }
  });

  it('opens the uninstaller after asking, and words each answer', async () => {
    const tilfeller = [
      ['ok', 'The uninstaller is open. Close Archicad when it asks.'],
      ['apps_liste', 'Opened Windows’ list of installed apps — find Skarvlin there.'],
      ['feil: en import kjorer', 'An import is running. Let it finish, then try again.'],
      ['feil: fikk ikke startet avinstalleringen', "Couldn't open the uninstaller. Use Windows Settings → Apps → Installed apps."],
      [null, "This version can't open the uninstaller. Use Windows Settings → Apps → Installed apps, and close Archicad first."],
    ];
    for (const [svar, forventet] of tilfeller) {
      const side = await aapneMedMotor(felles.nettleser, felles.sidefil, medVersjon, { versjon: { nyeste: true }, avinstaller: svar });
      await frem(side, 200);
      await side.click('[data-skjerm="innstillinger"]');
      await side.click('#avinstaller-knapp');
      assert.match(await side.textContent('#dialog'), /^Uninstall Skarvlin from this computer\?/);
      await side.click('#dialog [data-valg="nei"]');
      assert.equal(await side.textContent('#avinstaller-status'), '');
      await side.click('#avinstaller-knapp');
      await side.click('#dialog [data-valg="ja"]');
      await frem(side, 50);
      assert.equal(await side.textContent('#avinstaller-status'), forventet, String(svar));
    }
  });

  it('opens the help pages as server paths', async () => {
    const side = await aapneMedMotor(felles.nettleser, felles.sidefil, medVersjon, { versjon: { nyeste: true } });
    await frem(side, 200);
    await side.click('[data-skjerm="hjelp"]');
    for (const k of await side.locator('#s-hjelp [data-lenke]').all()) await k.click();
    const apnet = await side.evaluate(() => window.skarvlinVert.kall.filter((k) => k.navn === 'apneEkstern').map((k) => k.args[0]));
    assert.deepEqual(apnet, ['/hjelp/plugin', '/kontakt', '/data-sources']);
  });
});

describe('background profile and project changes', () => {
  it('takes the fresh profile from the service after a silent start, and stores it', async () => {
    const side = await aapneMedMotor(felles.nettleser, felles.sidefil, innlogget, {
      holdMeg: true, pakker: [rad('a', 'A', { org_id: 'o2', org_name: 'New Co' })],
    });
    await frem(side, 100);
    assert.equal(await side.evaluate(() => skarvlinSide.bruker.orgs.length), 0);
    await side.evaluate(() => window.motor.svar('meg', { type: 'meg', id: 'u1', epost: 'kari@example.com', navn: 'Kari N',
      orgs: [{ id: 'o2', navn: 'New Co', rolle: 'member' }] }));
    await frem(side, 400);
    const r = await side.evaluate(() => ({
      orgs: skarvlinSide.bruker.orgs.map((o) => o.id),
      knapp: document.getElementById('konto-knapp').getAttribute('aria-label'),
      lagret: window.skarvlinVert.kall.filter((k) => k.navn === 'lagreInnstillinger').map((k) => JSON.parse(k.args[0]).profil?.navn).at(-1),
    }));
    assert.deepEqual(r, { orgs: ['o2'], knapp: 'Account: Kari N, KN', lagret: 'Kari N' });
  });

  it('returns from a map to the list on a project change and reads the project again', async () => {
    const side = await aapneMedMotor(felles.nettleser, felles.sidefil, innlogget, { pakker: [rad('a', 'A')] });
    await frem(side, 100);
    await side.click('.kort[data-id="a"]');
    await frem(side, 50);
    assert.equal(await skjerm(side), 'prosjekt');
    const foer = await side.evaluate(() => window.skarvlinVert.kall.filter((k) => k.navn === 'hentProsjektInfo').length);
    await side.evaluate(() => window.__skHendelseB64(btoa('{"type":"prosjekt"}')));
    await frem(side, 100);
    assert.equal(await skjerm(side), 'liste');
    const etter = await side.evaluate(() => window.skarvlinVert.kall.filter((k) => k.navn === 'hentProsjektInfo').length);
    assert.equal(etter, foer + 1);
  });

  it('leaves the map screen when the chosen account does not own the open map and only its maps are shown', async () => {
    const profil = { id: 'u1', epost: 'k@x', navn: 'K', orgs: [{ id: 'o1', navn: 'Firm', rolle: 'admin' }] };
    const side = await aapneMedMotor(felles.nettleser, felles.sidefil, innlogget, {
      profil, innst: { versjon: 5, vis_alle_kontoer: false, profil }, lager: { 'sk-aktiv-konto:u1': 'personal' },
      pakker: [rad('a', 'Mine'), rad('b', 'Firm map', { org_id: 'o1', org_name: 'Firm' })],
    });
    await frem(side, 100);
    await side.click('.kort[data-id="a"]');
    await frem(side, 50);
    await side.click('#konto-knapp');
    await side.click('#konto-meny button:has-text("Firm")');
    await frem(side, 100);
    assert.equal(await skjerm(side), 'liste');
    assert.deepEqual(await kortnavn(side), ['Firm map']);
  });
});

describe('empty states', () => {
  it('invites a first map, names an empty account, and points to the other accounts', async () => {
    const profil = { id: 'u1', epost: 'k@x', navn: 'K', orgs: [{ id: 'o1', navn: 'Firm', rolle: 'admin' }] };
    const tilfeller = [
      [[], 'Draw an area on skarvlin.no and order a map: it appears here, ready to import.', true],
      [[rad('a', 'Firm map', { org_id: 'o1', org_name: 'Firm' })], 'No maps for Personal yet.', false,
        'Choose another account above, or create a map on the website.'],
    ];
    for (const [pakker, tittel, figur, tekst] of tilfeller) {
      const side = await aapneMedMotor(felles.nettleser, felles.sidefil, innlogget, {
        profil, innst: { versjon: 5, vis_alle_kontoer: false, profil }, lager: { 'sk-aktiv-konto:u1': 'personal' }, pakker,
      });
      await frem(side, 100);
      assert.equal(await side.textContent('#liste-innhold .tom-tittel'), tittel);
      assert.equal(await side.locator('#liste-innhold .figur').count(), figur ? 1 : 0);
      if (tekst) assert.equal(await side.textContent('#liste-innhold .tom-tekst'), tekst);
    }
  });
});
