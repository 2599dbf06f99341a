// End to end: the stand-in Archicad of this build loads the real add-on,
// serves the page that the add-on loaded into its palette's browser, and
// Chromium shows it. Events travel add-on -> ExecuteJS -> the page's
// window.__skHendelseB64; bridge calls travel page -> skarvlinVert -> add-on.
//
// Needs SKARVLIN_BUILD_DIR (set by the ctest registration) and Wine.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import readline from 'node:readline';
import { lagTempMappe, startChromium, nyFane, finnPaaSti } from './hjelp.mjs';
import { veiene, aapneVei, pakke, merke } from './veier.mjs';

const bygg = process.env.SKARVLIN_BUILD_DIR;
const standinExe = bygg ? path.join(bygg, 'bin', 'ArchicadStandin.exe') : null;
const mangler = !bygg ? 'SKARVLIN_BUILD_DIR is not set (ctest sets it)'
  : !fs.existsSync(standinExe) ? `${standinExe} is not built` : null;

const vindussti = (p) => 'Z:' + path.resolve(p).replaceAll('/', '\\');

/** The stand-in Archicad as a child process, one JSON line each way. */
class StandinArchicad {
  constructor() {
    const wine = process.env.SKARVLIN_WINE || finnPaaSti('wine64') || finnPaaSti('wine');
    const env = {
      ...process.env,
      WINEPREFIX: process.env.WINEPREFIX || path.join(bygg, 'wineprefix'),
      WINEDEBUG: '-all',
      WINEDLLOVERRIDES: 'mscoree,mshtml=',
    };
    this.prosess = spawn(wine, [standinExe], { env, stdio: ['pipe', 'pipe', 'pipe'] });
    this.stderr = '';
    this.prosess.stderr.on('data', (d) => { this.stderr += d; });
    this.linjer = [];
    this.ventere = [];
    this.slutt = false;
    readline.createInterface({ input: this.prosess.stdout }).on('line', (l) => {
      const v = this.ventere.shift();
      if (v) v.resolve(l);
      else this.linjer.push(l);
    });
    const slutt = (grunn) => {
      this.slutt = true;
      for (const v of this.ventere.splice(0)) v.reject(new Error(grunn));
    };
    this.prosess.on('exit', () => slutt('ArchicadStandin ended: ' + this.stderr));
    this.prosess.on('error', (e) => slutt(`cannot run ${wine} ${standinExe}: ${e.message}`));
    this.prosess.stdin.on('error', () => {}); // a dead child shows up as 'exit'
  }

  async send(kommando, frist = 60000) {
    if (this.slutt) throw new Error('ArchicadStandin has ended: ' + this.stderr);
    this.prosess.stdin.write(JSON.stringify(kommando) + '\n', () => {});
    const linje = this.linjer.length > 0 ? this.linjer.shift() : await new Promise((resolve, reject) => {
      const v = { resolve, reject };
      this.ventere.push(v);
      setTimeout(() => {
        // A late answer must not be taken for the answer to the next command.
        const i = this.ventere.indexOf(v);
        if (i >= 0) this.ventere.splice(i, 1);
        reject(new Error(`no answer to ${JSON.stringify(kommando)} in ${frist} ms`));
      }, frist).unref();
    });
    const svar = JSON.parse(linje);
    if (!svar.ok) throw new Error(`${JSON.stringify(kommando)} failed: ${svar.error}`);
    return svar;
  }

  async avslutt() {
    if (this.slutt || this.prosess.exitCode !== null || this.prosess.pid === undefined) return;
    try {
      await this.send({ cmd: 'quit' }, 20000);
    } catch {
      // fall through to the kill below
    }
    this.prosess.stdin.end();
    await new Promise((r) => {
      if (this.slutt) r();
      else {
        const t = setTimeout(() => { this.prosess.kill('SIGKILL'); r(); }, 10000);
        this.prosess.on('exit', () => { clearTimeout(t); r(); });
      }
    });
  }
}

/**
 * Waits for one step of the test: a step that has not ended after `ms`
 * fails with its name, so that a stuck call shows where it stuck rather
 * than as the whole test's time-out.
 */
async function innen(navn, ms, lovnad) {
  let timer;
  const frist = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(`${navn}: no result after ${ms} ms`)), ms);
  });
  try {
    return await Promise.race([lovnad, frist]);
  } finally {
    clearTimeout(timer);
  }
}

describe('the page in Chromium with the add-on behind the bridge', { skip: mangler ?? false }, () => {
  let archicad;
  let nettleser;
  let data;
  let forste = null; // the first import: its element count and the elements' guids

  before(async () => {
    data = lagTempMappe('skarvlin-e2e-');
    for (const m of ['roaming', 'local']) fs.mkdirSync(path.join(data, m));
    // The stand-in engine of this build, with the bundled sample map as the
    // account's one package.
    fs.mkdirSync(path.join(data, 'roaming', 'Skarvlin'));
    fs.writeFileSync(path.join(data, 'roaming', 'Skarvlin', 'vert.cfg'),
      `vert_exe=${vindussti(path.join(bygg, 'bin', 'SkarvlinVert.exe'))}\nbase_url=https://skarvlin.test\n`);
    archicad = new StandinArchicad();
    await archicad.send({ cmd: 'setenv', name: 'APPDATA', value: vindussti(path.join(data, 'roaming')) });
    await archicad.send({ cmd: 'setenv', name: 'LOCALAPPDATA', value: vindussti(path.join(data, 'local')) });
    await archicad.send({ cmd: 'load' });
    await archicad.send({ cmd: 'menu', res: 32500, item: 1 });
    nettleser = await startChromium();
  });

  after(async () => {
    // The sign-in token lives in the machine's credential store: leave none behind.
    await archicad?.send({ cmd: 'bridge_call', method: 'loggUt' }).catch(() => {});
    await nettleser?.close();
    await archicad?.avslutt();
    if (data) fs.rmSync(data, { recursive: true, force: true });
  });

  it('receives the project event through ExecuteJS and the Base64 event call, and calls the bridge', { timeout: 120000 }, async () => {
    const { url } = await archicad.send({ cmd: 'browser_serve' });
    assert.match(url, /^http:\/\/127\.0\.0\.1:\d+\/$/);

    const fane = await nyFane(nettleser);
    const konsoll = [];
    fane.on('console', (m) => konsoll.push(m.text()));
    const sidefeil = [];
    fane.on('pageerror', (e) => sidefeil.push(e.message));
    const forespurt = [];
    fane.on('request', (f) => forespurt.push(new URL(f.url()).origin));
    const side = await (await fane.goto(url)).text();
    // The page the add-on loaded into its browser is the one this build made
    // from web/plugin/ (resource DATA 100).
    const bygget = fs.readFileSync(path.join(bygg, 'Src', 'panel', 'skarvlin-panel.html'), 'utf8');
    const hode = bygget.split('\n').slice(0, 2).join('\n') + '\n';
    assert.ok(side.startsWith(hode), side.slice(0, 200));
    // The host registers the bridge after the page's load event.
    await fane.waitForFunction(() => typeof window.skarvlinVert?.hentOppdatering === 'function', null,
      { polling: 50, timeout: 20000 });

    const metoder = await fane.evaluate(() => Object.keys(window.skarvlinVert));
    assert.deepEqual(metoder, ['forespoersel', 'hentLagretNokkel', 'loggUt', 'loggHendelse', 'velgKartfil',
      'hentGeoref', 'hentProsjektInfo', 'importerNativ', 'avbrytImport', 'prosjektKart', 'fjernKart',
      'hentAttributter', 'hentInnstillinger', 'lagreInnstillinger', 'apneEkstern', 'lukkPanel',
      'startAvinstallering', 'hentOppdatering']);

    await fane.evaluate(() => {
      window.e2e = { b64: [], prosjekt: [] };
      const inngang = window.__skHendelseB64;
      window.__skHendelseB64 = (b64) => {
        window.e2e.b64.push(b64);
        inngang(b64);
      };
      vedProsjektendring((h) => window.e2e.prosjekt.push(h));
    });

    await archicad.send({ cmd: 'project_event', event: 4 });
    await fane.waitForFunction(() => window.e2e.prosjekt.length > 0, null, { polling: 50, timeout: 20000 });
    const mottatt = await fane.evaluate(() => window.e2e);
    assert.equal(mottatt.b64.length, 1);
    assert.equal(Buffer.from(mottatt.b64[0], 'base64').toString('utf8'), '{"type": "prosjekt"}');
    assert.deepEqual(mottatt.prosjekt, [{ type: 'prosjekt' }]);
    assert.ok(konsoll.includes('[skarvlin] hendelse: {"type": "prosjekt"}'), konsoll.join('\n'));

    // Bridge calls answer with the add-on's string, and a refused argument
    // fails the call without taking the host down.
    const svar = await innen('the bridge calls from the page', 30000, fane.evaluate(async () => {
      const vert = window.skarvlinVert;
      const avbryt = await bro().avbrytImport();
      let kast;
      try {
        await vert.fjernKart({ id: 'not a string' });
        kast = 'resolved';
      } catch (e) {
        kast = e.message;
      }
      const loggHendelse = await vert.loggHendelse('{"type":"panelfeil","utfall":"feilet","feilkode":"e2e"}');
      return { avbryt, kast, loggHendelse };
    }));
    assert.deepEqual(svar, { avbryt: 'ok', kast: 'Bad cast.', loggHendelse: 'ok' });

    const logg = (await archicad.send({ cmd: 'log' })).log;
    assert.ok(logg.includes('UI< ExecuteJS: {"type": "prosjekt"}'), logg);

    // The page's own start-up ran against the add-on: no stored sign-in, so
    // it waits on the sign-in screen.
    await fane.waitForFunction(() => document.body.dataset.skjerm === 'login', null, { polling: 50, timeout: 20000 });
    // Local maps: the list request goes through the add-on and its answer
    // reaches the page, which leaves the loading state for the list or the
    // error screen.
    await fane.click('#lokal-knapp');
    await fane.waitForFunction(() => document.body.dataset.skjerm === 'feil' || (document.body.dataset.skjerm === 'liste'
      && !document.querySelector('#liste-innhold .liste-venter')), null, { polling: 50, timeout: 30000 });
    assert.deepEqual(sidefeil, []);

    // The page's close button hides the palette through lukkPanel.
    await fane.waitForSelector('#lukk-panel', { state: 'visible', timeout: 20000 });
    const synligFoer = (await archicad.send({ cmd: 'palette_state' })).palettes.some((p) => p.visible);
    await fane.click('#lukk-panel');
    let tilstand;
    for (let i = 0; i < 100; i += 1) {
      tilstand = await archicad.send({ cmd: 'palette_state' });
      if (!tilstand.palettes.some((p) => p.visible)) break;
      await new Promise((r) => setTimeout(r, 50));
    }
    assert.equal(synligFoer, true);
    assert.equal(tilstand.palettes.some((p) => p.visible), false);
    assert.equal(tilstand.checkMark, false);

    assert.deepEqual([...new Set(forespurt)], [new URL(url).origin], 'the page reaches only the stand-in');
  });

  // What the roads share with the journey: the same add-on, engine and project.
  const vei = {
    archicad: () => archicad, nettleser: () => nettleser, data: () => data, forste: () => forste, bygg, vindussti, innen,
  };

  it('runs the journey: sign-in, the sample map in the list, its screen, the import and its end', { timeout: 240000 }, async () => {
    // The first test closed the palette: aapneVei shows it again.
    const v = await aapneVei(vei);
    const { fane, konsoll, tilstand, steg, skjerm } = v;
    await skjerm('login', 20000);

    await fane.click('#login-knapp');
    await steg('sign-in and the list', 90000, fane.waitForSelector('#liste-innhold .kort-navn:text-is("Eksempel Tjernet")',
      { timeout: 90000 }));
    assert.equal(await fane.evaluate(() => skarvlinSide.bruker !== null), true);

    await fane.click('#liste-innhold .kort:has(.kort-navn:text-is("Eksempel Tjernet"))');
    await skjerm('prosjekt', 10000);
    await fane.waitForFunction(() => document.getElementById('import-knapp').textContent === 'Import into Archicad'
      && !document.getElementById('import-knapp').disabled, null, { polling: 50, timeout: 60000 });
    assert.match(await fane.textContent('#prosjekt-fakta'), /EPSG:25832/);

    // Every event the add-on sends the page, with the import the page was
    // following when it came.
    await fane.evaluate(() => {
      window.e2e = { hendelser: [] };
      const inngang = window.__skHendelseB64;
      window.__skHendelseB64 = (b64) => {
        const bytes = Uint8Array.from(atob(String(b64)), (c) => c.charCodeAt(0));
        let hendelse = null;
        try {
          hendelse = JSON.parse(new TextDecoder('utf-8').decode(bytes));
        } catch {
          // kept as null: the page drops it too
        }
        window.e2e.hendelser.push({ hendelse, aktiv: bro().gjeldendeImport() });
        inngang(b64);
      };
    });

    await fane.click('#import-knapp');
    if (await fane.isVisible('#dialog [data-valg="ny"]')) await fane.click('#dialog [data-valg="ny"]');
    await skjerm('import', 60000);
    await fane.waitForFunction(() => ['ferdig', 'feil'].includes(document.body.dataset.skjerm), null,
      { polling: 100, timeout: 180000 });
    const slutt = await fane.evaluate(() => ({
      skjerm: document.body.dataset.skjerm,
      tittel: document.getElementById(document.body.dataset.skjerm === 'ferdig' ? 'kv-tittel' : 'feil-tittel').textContent,
      importerer: bro().gjeldendeImport(),
    }));
    assert.equal(slutt.importerer, null, 'the import has ended for the page');
    const meldinger = konsoll.filter((l) => l.startsWith('[skarvlin]')).join('\n');
    assert.equal(slutt.skjerm, 'ferdig', `${slutt.tittel}\n${await tilstand()}`);
    assert.equal(slutt.tittel, 'Eksempel Tjernet is ready');
    // No labelled row of the receipt stands empty.
    assert.deepEqual(await fane.evaluate(() => [...document.querySelectorAll('#s-ferdig .faktum')]
      .filter((r) => !r.hidden && r.querySelector('dd').textContent.trim() === '').map((r) => r.querySelector('dt').textContent)), []);

    // The events of the import's own request: the engine's and the native
    // import's, ending in one "done" and no "error".
    const { hendelser } = await fane.evaluate(() => window.e2e);
    const fulgte = [...new Set(hendelser.map((h) => h.aktiv).filter((a) => a !== null))];
    assert.equal(fulgte.length, 1, `the page followed one import: ${JSON.stringify(fulgte)}`);
    const importId = fulgte[0];
    const egne = hendelser.map((h) => h.hendelse)
      .filter((h) => h !== null && h.request_id !== undefined && String(h.request_id) === importId);
    const typer = egne.map((h) => h.type);
    const ferdige = egne.filter((h) => h.type === 'done');
    assert.equal(ferdige.length, 1, `${typer.join(', ')}\n${meldinger}`);
    assert.equal(typer.includes('error'), false, JSON.stringify(egne.filter((h) => h.type === 'error')));
    assert.equal(typer.at(-1), 'done', typer.join(', '));
    // The engine downloads, then the native import builds and makes the
    // layer combinations.
    const faser = egne.filter((h) => h.type === 'fase').map((h) => h.kode);
    assert.ok(faser.indexOf('nedlasting') >= 0 && faser.indexOf('nedlasting') < faser.indexOf('bygger'), faser.join(', '));
    assert.ok(typer.indexOf('lagkomb') > typer.lastIndexOf('import_plan'), typer.join(', '));
    const { total } = ferdige[0];
    assert.ok(Number.isInteger(total) && total > 0, JSON.stringify(ferdige[0]));

    // The floor plan holds the map: every element the import reported carries
    // the map tag with the package's id.
    const { model } = await archicad.send({ cmd: 'dump_model' });
    const plan = model.databases[0]; // the floor plan
    const merket = plan.elements.filter((e) => e.userData.data === merke(pakke.id));
    assert.equal(merket.length, total, `${merket.length} tagged of ${plan.elements.length} elements on the floor plan`);
    forste = { total, guider: merket.map((e) => e.guid) };

    await fane.click('#ferdig-liste');
    await fane.waitForSelector('#liste-innhold .seksjon-tittel:text-is("In this project")', { timeout: 30000 });
    // The map is the one listed under it.
    const iProsjektet = await fane.evaluate(() => {
      const tittel = [...document.querySelectorAll('#liste-innhold .seksjon-tittel')]
        .find((h) => h.textContent === 'In this project');
      return [...tittel.nextElementSibling.querySelectorAll('.kort-navn')].map((n) => n.textContent);
    });
    assert.deepEqual(iProsjektet, ['Eksempel Tjernet']);
    await v.ingenFeil();
    await v.bilde('vei-1-import');
  });

  // The roads around the journey, in the order a user might take them, on
  // the same add-on, engine and project.
  veiene(vei);
});
