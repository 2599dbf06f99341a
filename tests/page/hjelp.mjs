// Shared by the page tests: builds the panel page from web/plugin/ into a
// temporary folder, starts Debian's Chromium through playwright-core, and
// gives each page a fake bridge kit and a clock the test moves by hand.
import { before, after, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { chromium } from 'playwright-core';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

export const repo = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', '..');
export const generator = path.join(repo, 'scripts', 'geodata', 'bunt_panel.py');

export function finnPaaSti(navn) {
  for (const mappe of (process.env.PATH || '').split(path.delimiter)) {
    const kandidat = path.join(mappe, navn);
    try {
      fs.accessSync(kandidat, fs.constants.X_OK);
      return kandidat;
    } catch {
      // try the next folder
    }
  }
  return null;
}

// Every temporary folder of this test process goes when the process ends.
const tempMapper = [];
process.on('exit', () => {
  for (const mappe of tempMapper) fs.rmSync(mappe, { recursive: true, force: true });
});

export function lagTempMappe(prefiks) {
  const mappe = fs.mkdtempSync(path.join(os.tmpdir(), prefiks));
  tempMapper.push(mappe);
  return mappe;
}

/** Builds the page from `kilde` (default web/plugin/) and answers its path. */
export function byggSide(kilde) {
  const ut = path.join(lagTempMappe('skarvlin-side-'), 'panel.html');
  const args = [generator, '--ut', ut];
  if (kilde) args.push('--kilde', kilde);
  execFileSync('python3', args, { stdio: ['ignore', 'ignore', 'pipe'] });
  return ut;
}

const somRoot = () => process.getuid?.() === 0;

export const chromiumArgs = () => [
  '--headless', '--disable-gpu', '--no-first-run', '--disable-background-networking',
  '--disable-component-update', '--disable-sync',
  ...(somRoot() ? ['--no-sandbox'] : []),
];

/**
 * Starts Chromium. playwright-core gives it a fresh profile folder of its own
 * (--user-data-dir) and removes it again on close. playwright-core adds
 * --no-sandbox by itself unless chromiumSandbox is set, so the sandbox is
 * asked for whenever the tests do not run as root.
 */
export async function startChromium() {
  const executablePath = finnPaaSti('chromium');
  if (!executablePath) throw new Error('chromium is not on PATH (scripts/setup.sh installs it)');
  const nettleser = await chromium.launch({
    executablePath, headless: true, chromiumSandbox: !somRoot(), args: chromiumArgs(),
  });
  return {
    nettleser,
    kontekst: null,
    async close() {
      await nettleser.close();
    },
  };
}

/**
 * The page's contract with the import engine, the same file the stand-in
 * engine's tests read: the fake engine below answers in its words and
 * records every reply a test makes it give that the real engine would not.
 */
export const motorkontrakt = JSON.parse(fs.readFileSync(path.join(repo, 'tests', 'support', 'motorkontrakt.json'), 'utf8'));

// Runs in the page before its own scripts: a hand-moved clock and a fake
// bridge object whose methods record their calls.
function testverktoy(kontrakt) {
  const jsonType = (v) => {
    if (v === null) return 'null';
    if (Array.isArray(v)) return 'array';
    if (typeof v === 'number') return Number.isInteger(v) ? 'integer' : 'number';
    return typeof v;
  };
  const passer = (ord, type) => ord.split('|').some((o) => o === type || (o === 'number' && type === 'integer'));
  // Faults of one object against a member table of the contract.
  const sjekkMedlemmer = (obj, tabell, hvor, toppniva) => {
    const feil = [];
    if (obj === null || typeof obj !== 'object' || Array.isArray(obj)) return [hvor + ': not an object'];
    const kjente = new Set(['type', 'request_id', 'fid']);
    for (const [navn0, spek] of Object.entries(tabell)) {
      const valgfri = navn0.endsWith('?');
      const navn = valgfri ? navn0.slice(0, -1) : navn0;
      kjente.add(navn);
      if (!(navn in obj)) {
        if (!valgfri) feil.push(`${hvor}: member "${navn}" is missing`);
        continue;
      }
      const v = obj[navn];
      if (typeof spek === 'string') {
        if (!passer(spek, jsonType(v))) feil.push(`${hvor}: "${navn}" is ${jsonType(v)}, the contract says ${spek}`);
      } else if (spek.liste) {
        if (!Array.isArray(v)) feil.push(`${hvor}: "${navn}" is not a list`);
        else v.forEach((e, i) => feil.push(...sjekkMedlemmer(e, spek.liste, `${hvor}.${navn}[${i}]`, false)));
      } else if (spek.objekt) {
        feil.push(...sjekkMedlemmer(v, spek.objekt, `${hvor}.${navn}`, false));
      }
    }
    if (toppniva) {
      for (const navn of Object.keys(obj)) if (!kjente.has(navn)) feil.push(`${hvor}: member "${navn}" is not in the contract`);
    }
    return feil;
  };
  // The contract's entry for one request envelope: a command that several
  // entries share ("kommando") is told apart by the payload's "handling".
  const delt = new Set(Object.values(kontrakt.foresporsler).map((f) => f.kommando).filter(Boolean));
  const oppforing = (k) => {
    const navn = delt.has(k.command) ? k.command + '_' + (k.payload && k.payload.handling) : k.command;
    return { navn, f: kontrakt.foresporsler[navn] };
  };
  // A reply member outside the values the contract lists for it.
  const sjekkVerdier = (h, f, hvor) => Object.entries(f.verdier || {})
    .filter(([navn, lov]) => navn in h && !lov.includes(h[navn]))
    .map(([navn, lov]) => `${hvor}: "${navn}" is ${JSON.stringify(h[navn])}, the contract allows ${lov.join(', ')}`);
  const medlemstabell = (f) => f.medlemmer || (f.som ? kontrakt.foresporsler[f.som].medlemmer : {});
  window.kontrakt = {
    // What is wrong with one reply event of the fake engine for request k.
    sjekk(k, h) {
      const { navn, f } = oppforing(k);
      if (!f) return [`the contract has no request ${navn}`];
      const type = h && h.type;
      if (type === f.svar) return [...sjekkMedlemmer(h, medlemstabell(f), `${navn} reply`, true), ...sjekkVerdier(h, f, `${navn} reply`)];
      if (type === 'error') {
        const feil = sjekkMedlemmer(h, kontrakt.feil.medlemmer, `${navn} error`, true);
        if (!(f.feilkoder || []).includes(h.kode) && !(h.kode in kontrakt.felles_feilkoder)) {
          feil.push(`${navn}: the engine never answers the code "${h.kode}"`);
        }
        return feil;
      }
      if (type === 'ferdig') return Number.isInteger(h.kode) || h.kode === undefined ? [] : [`${navn}: ferdig with kode ${h.kode}`];
      if ((f.hendelser || []).includes(type)) {
        const tabell = (f.hendelsesmedlemmer || {})[type];
        return tabell ? sjekkMedlemmer(h, tabell, `${navn} ${type}`, true) : [];
      }
      return [`${navn}: the engine never sends a line of type "${type}"`];
    },
    // The awaited reply (also one given without a type) is the contract's
    // example with the test's members over it.
    utfyll(k, h) {
      const { f } = oppforing(k);
      if (!f || h === null || typeof h !== 'object' || ('type' in h && h.type !== f.svar)) return h;
      return { ...f.eksempel, ...h, type: f.svar };
    },
  };
  window.testverktoy = {
    lagKlokke() {
      let naa = 0;
      let neste = 1;
      const timere = new Map();
      return {
        settTimer: (fn, ms) => {
          const id = neste;
          neste += 1;
          timere.set(id, { t: naa + ms, fn });
          return id;
        },
        fjernTimer: (id) => {
          timere.delete(id);
        },
        frem(ms) {
          naa += ms;
          for (;;) {
            const forfalt = [...timere].filter(([, v]) => v.t <= naa).sort((a, b) => a[1].t - b[1].t)[0];
            if (!forfalt) break;
            timere.delete(forfalt[0]);
            forfalt[1].fn();
          }
        },
        antall: () => timere.size,
      };
    },
    // `svar` maps a method name to an answer text or a function (argument ->
    // answer); a name mapped to null is left out, as an older add-on would.
    // Unless given, every method answers "ok" and `hentLagretNokkel` "".
    lagVert(svar) {
      const alle = ['forespoersel', 'hentLagretNokkel', 'loggUt', 'loggHendelse', 'velgKartfil', 'hentGeoref',
        'hentProsjektInfo', 'importerNativ', 'avbrytImport', 'prosjektKart', 'fjernKart', 'hentAttributter',
        'hentInnstillinger', 'lagreInnstillinger', 'apneEkstern', 'lukkPanel', 'startAvinstallering',
        'hentOppdatering'];
      const oppsett = svar || {};
      const vert = { kall: [] };
      for (const navn of alle) {
        // No stored sign-in unless a test gives one, so that the page's
        // start-up stops at the sign-in screen.
        const standard = navn === 'hentLagretNokkel' ? '' : 'ok';
        const s = Object.prototype.hasOwnProperty.call(oppsett, navn) ? oppsett[navn] : standard;
        if (s === null) continue;
        Object.defineProperty(vert, navn, {
          enumerable: true,
          value: (...args) => {
            vert.kall.push({ navn, args });
            return Promise.resolve(typeof s === 'function' ? s(...args) : s);
          },
        });
      }
      return vert;
    },
    // A bridge with a fake engine behind `forespoersel`: `svar` maps a
    // command to its reply events (one object, a list, or a function of the
    // payload answering either); a command without a reply (or a function
    // answering null) is held until the test answers it with `svar`.
    // Replies arrive as events after the send has answered "ok". A reply
    // without "type" is the command's awaited reply made from the contract's
    // example; every reply is checked against the contract.
    lagMotor(svar, vertSvar) {
      // brudd: every reply that the real engine would never give (checked
      // against the shared contract after each test).
      const motor = { sendt: [], holdt: [], brudd: [] };
      const send = (konvolutt, svaret) => {
        const liste = (Array.isArray(svaret) ? svaret : [svaret]).map((h) => window.kontrakt.utfyll(konvolutt, h));
        for (const h of liste) motor.brudd.push(...window.kontrakt.sjekk(konvolutt, h));
        Promise.resolve().then(() => {
          for (const h of liste) window.taHendelse({ ...h, request_id: konvolutt.request_id });
        });
      };
      motor.vert = this.lagVert({
        ...(vertSvar || {}),
        forespoersel: (tekst) => {
          const k = JSON.parse(tekst);
          motor.sendt.push(k);
          const s = (svar || {})[k.command];
          const r = typeof s === 'function' ? s(k.payload, k) : s;
          if (typeof r === 'string') return r;
          if (r === undefined || r === null) motor.holdt.push(k);
          else send(k, r);
          return 'ok';
        },
      });
      motor.svar = (command, svaret) => {
        const i = motor.holdt.findIndex((k) => k.command === command);
        if (i < 0) throw new Error('no held request ' + command);
        send(motor.holdt.splice(i, 1)[0], svaret);
      };
      motor.kommandoer = () => motor.sendt.map((k) => k.command);
      window.motor = motor;
      window.skarvlinVert = motor.vert;
      return motor;
    },
    // Lets queued microtasks and promise chains run.
    rolig: () => new Promise((r) => setTimeout(r, 0)),
  };
}

/**
 * Asserts that no page of the context had the fake engine answer outside the
 * engine contract: a test whose fake engine said what the real engine never
 * says has proved nothing about the page and the engine together. A page
 * whose record cannot be read fails too. Each record is emptied as it is
 * read, so that a breach is reported once, by the test that made it.
 */
export async function sjekkMotorbrudd(kontekst) {
  for (const side of kontekst ? kontekst.pages() : []) {
    let brudd;
    try {
      brudd = await side.evaluate(() => (window.motor ? window.motor.brudd.splice(0) : []));
    } catch (e) {
      assert.fail(`the fake engine's breaches of ${side.url()} could not be read: ${e.message}`);
    }
    assert.deepEqual(brudd, [], 'the fake engine answered outside the engine contract');
  }
}

/**
 * A new page in a context of its own (own storage, own clock), with the
 * previous context checked for contract breaches and closed.
 */
export async function nyFane(nettleser) {
  if (nettleser.kontekst) {
    const forrige = nettleser.kontekst;
    nettleser.kontekst = null;
    try {
      await sjekkMotorbrudd(forrige);
    } finally {
      await forrige.close();
    }
  }
  nettleser.kontekst = await nettleser.nettleser.newContext();
  return nettleser.kontekst.newPage();
}

/**
 * Gives the page a fake clock that stands still: its timers run only when
 * the test moves it (clock.runFor). Call before the page loads.
 */
export async function styrKlokka(side) {
  // The installed clock runs in real time until it is paused, and pausing at
  // a time it has already passed fails; on a loaded machine a second can pass
  // between the two calls. Nothing is loaded yet, so skipping an hour runs
  // no timer.
  const start = new Date('2026-12-18T12:00:00Z');
  await side.clock.install({ time: start });
  await side.clock.pauseAt(new Date(start.getTime() + 3600 * 1000));
}

/**
 * The demo edition ("?demo=1", or the built page with `valg.sok`) in a new
 * tab, its clock standing still, its page errors in `side.sidefeil`. valg:
 * `bredde` and `hoyde` (the viewport), `stille` (no entry animations),
 * `foerSkript` (runs before the page's scripts and the clock's).
 */
export async function demoside(nettleser, sidefil, valg = {}) {
  const side = await nyFane(nettleser);
  side.sidefeil = [];
  side.on('pageerror', (e) => side.sidefeil.push(e));
  if (valg.bredde) await side.setViewportSize({ width: valg.bredde, height: valg.hoyde || 800 });
  if (valg.stille) await side.emulateMedia({ reducedMotion: 'reduce' });
  if (valg.foerSkript) await side.addInitScript(valg.foerSkript);
  await styrKlokka(side);
  await side.goto(pathToFileURL(sidefil).href + (valg.sok ?? '?demo=1'));
  return side;
}

/** Waits until the page shows the screen `navn`. */
export async function paa(side, navn) {
  await side.waitForFunction((n) => document.body.dataset.skjerm === n, navn, { polling: 20, timeout: 5000 });
}

/**
 * Walks the demo edition from the sign-in screen to the receipt and on to
 * Settings, Help and the error screen, calling `sjekk(name)` on every stop.
 */
export async function gaaGjennomDemo(side, sjekk) {
  await sjekk('login');
  await side.click('#login-knapp');
  await side.clock.runFor(1000);
  await paa(side, 'velkommen');
  await sjekk('velkommen');
  await side.clock.runFor(3000);
  await paa(side, 'liste');
  await sjekk('liste');
  await side.click('#konto-knapp');
  await sjekk('kontomeny');
  await side.keyboard.press('Escape');
  await side.click('.kort[data-id="demo-1"]');
  await paa(side, 'prosjekt');
  await sjekk('prosjekt-venter');
  await side.clock.runFor(1500);
  await side.click('#prosjekt-lag summary');
  await sjekk('prosjekt');
  await side.click('#import-knapp');
  await side.clock.runFor(200);
  await sjekk('sporsmal');
  await side.click('#dialog [data-valg="ny"]');
  await side.clock.runFor(900);
  await paa(side, 'import');
  await side.clock.runFor(1500);
  await sjekk('import');
  await side.clock.runFor(20000);
  await paa(side, 'ferdig');
  await sjekk('ferdig');
  await side.click('#ferdig-liste');
  await side.clock.runFor(1000);
  await side.click('[data-skjerm="innstillinger"]');
  await side.clock.runFor(800);
  await sjekk('innstillinger-lukket');
  await side.click('#innst-innhold .fold:has(.standard-tabell) summary');
  await sjekk('innstillinger');
  await side.click('[data-skjerm="hjelp"]');
  await sjekk('hjelp');
  await side.click('nav.demo-hopp button:text-is("Error screen")');
  await sjekk('feil');
  // Two screens that the demo's journey does not lead to.
  for (const navn of ['foreldet', 'start']) {
    await side.evaluate((n) => window.vis(n), navn);
    await sjekk(navn);
  }
}

/** A new page with the test kit, loaded from the built page. */
export async function aapneSide(nettleser, sidefil, valg = {}) {
  const side = await nyFane(nettleser);
  await side.addInitScript(testverktoy, motorkontrakt);
  if (valg.foerSkript) await side.addInitScript(valg.foerSkript, valg.foerArg);
  if (valg.klokke) await styrKlokka(side);
  const feil = [];
  side.on('pageerror', (e) => feil.push(e));
  side.sidefeil = feil;
  const url = pathToFileURL(sidefil).href + (valg.sok || '');
  await side.goto(url);
  return side;
}

/**
 * The built page with a fake engine bridge made before the page's scripts
 * run: `oppsett` runs in the page (with `arg`) and calls
 * `window.testverktoy.lagMotor(...)`. The clock stands still unless told.
 */
export async function aapneMedMotor(nettleser, sidefil, oppsett, arg, valg = {}) {
  return aapneSide(nettleser, sidefil, { klokke: true, ...valg, foerSkript: oppsett, foerArg: arg });
}

/** Moves the page's clock and lets its promise chains run. */
export async function frem(side, ms) {
  await side.clock.runFor(ms);
  await side.evaluate(() => new Promise((r) => queueMicrotask(r)));
}

/**
 * One browser and one built page for a test file: registers `before` and
 * `after`, and answers an object whose `nettleser` and `sidefil` are set once
 * `before` has run.
 */
export function fellesNettleser() {
  const felles = { nettleser: null, sidefil: null };
  before(async () => {
    felles.sidefil = byggSide();
    felles.nettleser = await startChromium();
  });
  // The last page of each test (nyFane checks the ones before it).
  afterEach(async () => {
    await sjekkMotorbrudd(felles.nettleser?.kontekst);
  });
  after(async () => {
    await felles.nettleser?.close();
  });
  return felles;
}
