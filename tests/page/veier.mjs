// The everyday roads around the import journey, each tried as a user would:
// the page in Chromium, the real add-on in the stand-in Archicad, the
// stand-in engine behind it. Registered by endetilende.test.mjs inside its
// suite, after the journey, so they share its Archicad, engine and project.
// Each road checks what the user sees and what the project holds, and
// leaves a picture of its last screen when SKARVLIN_SKJERMBILDER names a
// folder (the screenshots script sets it).
import { it } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { nyFane, repo } from './hjelp.mjs';

/** The stand-in engine's sample map. */
export const pakke = JSON.parse(fs.readFileSync(path.join(repo, 'standins', 'engine', 'sample', 'skarvlin-pakke.json'), 'utf8'));
/** The map tag (hex) that the import writes on every element of the map `id`. */
export const merke = (id) => Buffer.concat([Buffer.from('SK1\0', 'latin1'), Buffer.from(id, 'utf8')]).toString('hex');
const bildemappe = process.env.SKARVLIN_SKJERMBILDER || null;

/**
 * A fresh page load in the add-on's browser (the palette shown again when a
 * road closed it), with what a failing step needs to say where it stuck.
 * `m` gives the stand-in Archicad, the browser and `innen` (a step's time
 * limit).
 */
export async function aapneVei(m) {
  const archicad = () => m.archicad();
  const { url } = await archicad().send({ cmd: 'browser_serve' });
  if (!(await archicad().send({ cmd: 'palette_state' })).palettes.some((p) => p.visible)) {
    await archicad().send({ cmd: 'menu', res: 32500, item: 1 });
  }
  const fane = await nyFane(m.nettleser());
  const v = { fane, sidefeil: [], konsoll: [] };
  fane.on('pageerror', (e) => v.sidefeil.push(e.message));
  fane.on('console', (k) => v.konsoll.push(k.text()));
  v.tilstand = async () => {
    const pa = await fane.evaluate(() => `${document.body.dataset.skjerm}: ${document.querySelector('section.skjerm.aktiv')?.innerText.slice(0, 400)}`)
      .catch((e) => e.message);
    const logg = (await archicad().send({ cmd: 'log' }).catch(() => ({ log: '' }))).log.split('\n').slice(-30).join('\n');
    return `${pa}\n--- console\n${v.konsoll.slice(-25).join('\n')}\n--- plugin log\n${logg}`;
  };
  v.steg = async (navn, ms, lovnad) => {
    try {
      return await m.innen(navn, ms, lovnad);
    } catch (e) {
      throw new Error(`${e.message}\n${await v.tilstand()}`);
    }
  };
  v.skjerm = (navn, ms = 60000) => v.steg(`screen ${navn}`, ms + 1000,
    fane.waitForFunction((n) => document.body.dataset.skjerm === n, navn, { polling: 50, timeout: ms }));
  v.paa = () => fane.evaluate(() => document.body.dataset.skjerm);
  v.bilde = async (navn) => {
    if (!bildemappe) return;
    fs.mkdirSync(bildemappe, { recursive: true });
    await fane.screenshot({ path: path.join(bildemappe, navn + '.png'), fullPage: true });
  };
  // No page error on the way. It does not look at the screens: a road that
  // must never meet the error screen asks v.skjermer.
  v.ingenFeil = async () => {
    assert.deepEqual(v.sidefeil, []);
  };
  // Every screen the page showed, so that a road can say an error screen never came.
  await fane.addInitScript(() => {
    window.__skjermer = [];
    new MutationObserver(() => window.__skjermer.push(document.body.dataset.skjerm))
      .observe(document, { attributes: true, subtree: true, attributeFilter: ['data-skjerm'] });
  });
  v.skjermer = () => fane.evaluate(() => window.__skjermer);
  await fane.goto(url);
  return v;
}

export function veiene(m) {
  const archicad = () => m.archicad();

  // The stand-in service's state, which the engine reads at each request.
  const tjeneste = (tilstand) => {
    const mappe = path.join(m.data(), 'local', 'SkarvlinVertStandin');
    fs.mkdirSync(mappe, { recursive: true });
    fs.writeFileSync(path.join(mappe, 'tjeneste.json'), JSON.stringify(tilstand));
  };

  // The floor plan's elements that carry the map tag of `id`.
  const merkede = async (id) => {
    const { model } = await archicad().send({ cmd: 'dump_model' });
    return model.databases[0].elements.filter((e) => e.userData && e.userData.data === merke(id));
  };

  const aapne = () => aapneVei(m);

  const kort = (navn) => `#liste-innhold .kort:has(.kort-navn:text-is("${navn}"))`;
  const klarTilImport = (v) => v.steg('the placement check', 60000, v.fane.waitForFunction(() => {
    const k = document.getElementById('import-knapp');
    return k && k.textContent === 'Import into Archicad' && !k.disabled;
  }, null, { polling: 50, timeout: 60000 }));
  const tilSlutt = async (v) => {
    await v.skjerm('import', 60000);
    await v.steg('the import', 180000, v.fane.waitForFunction(() => ['ferdig', 'feil'].includes(document.body.dataset.skjerm),
      null, { polling: 100, timeout: 180000 }));
    const skjerm = await v.paa();
    assert.equal(skjerm, 'ferdig', await v.tilstand());
  };
  const loggUtFraSiden = async (v) => {
    await v.fane.click('#konto-knapp');
    await v.fane.click('#logg-ut');
    await v.skjerm('login', 30000);
  };

  it('road: the same map again replaces the earlier import', { timeout: 300000 }, async () => {
    const forste = m.forste();
    assert.ok(forste, 'the journey imported the map first');
    const v = await aapne();
    await v.steg('the list', 90000, v.fane.waitForSelector(kort('Eksempel Tjernet'), { timeout: 90000 }));
    await v.fane.click(kort('Eksempel Tjernet'));
    await v.skjerm('prosjekt', 20000);
    await klarTilImport(v);
    await v.fane.click('#import-knapp');
    await v.steg('the question', 20000, v.fane.waitForSelector('#dialog [data-valg="erstatt"]', { timeout: 20000 }));
    assert.match(await v.fane.textContent('#dialog'), /This map is already in this Archicad project/);
    await v.fane.click('#dialog [data-valg="erstatt"]');
    await tilSlutt(v);
    const naa = await merkede(pakke.id);
    assert.equal(naa.length, forste.total, 'the new elements are there once');
    const gamle = new Set(forste.guider);
    assert.deepEqual(naa.filter((e) => gamle.has(e.guid)), [], 'the old elements are gone');
    await v.bilde('vei-2-erstatt');
    await v.ingenFeil();
  });

  it('road: removing the map from the project', { timeout: 180000 }, async () => {
    const v = await aapne();
    await v.steg('the list', 90000, v.fane.waitForSelector(kort('Eksempel Tjernet'), { timeout: 90000 }));
    await v.fane.click(kort('Eksempel Tjernet'));
    await v.skjerm('prosjekt', 20000);
    await v.steg('the remove button', 30000, v.fane.waitForSelector('#fjern-kart', { timeout: 30000 }));
    await v.fane.click('#fjern-kart');
    await v.fane.click('#dialog [data-valg="ja"]');
    await v.steg('the removal', 30000, v.fane.waitForSelector('text=/Removed \\d+ elements? from the project\\./', { timeout: 30000 }));
    assert.deepEqual(await merkede(pakke.id), []);
    assert.equal(await v.fane.isVisible('#fjern-kart'), false);
    await v.bilde('vei-3-fjernet');
    await v.ingenFeil();
  });

  it('road: checking for updates, up to date, newer, and an outdated add-on', { timeout: 180000 }, async () => {
    const v = await aapne();
    await v.skjerm('liste', 90000);
    await v.fane.click('[data-skjerm="innstillinger"]');
    await v.skjerm('innstillinger', 20000);
    const sjekk = async () => {
      await v.fane.click('#oppdatering-knapp');
      await v.steg('the version answer', 60000, v.fane.waitForFunction(() => {
        const t = document.getElementById('oppdatering-status').textContent;
        return t !== '' && t !== 'checking…';
      }, null, { polling: 50, timeout: 60000 }));
      return v.fane.textContent('#oppdatering-status');
    };
    tjeneste({ nyeste: '0.10.1', minimum: '0.9.0' });
    assert.equal(await sjekk(), "You're on the latest version (0.10.1).");
    tjeneste({ nyeste: '0.11.0', minimum: '0.9.0', notat: 'Faster imports.', url: '/last-ned' });
    assert.equal(await sjekk(), 'Version 0.11.0 is ready. Faster imports. Update');
    assert.match(await v.fane.textContent('#om-versjon'), /0\.10\.1$/);

    // An add-on the service no longer serves: the outdated screen at start.
    tjeneste({ nyeste: '0.12.0', minimum: '0.11.0', url: '/last-ned' });
    const w = await aapne();
    await w.skjerm('foreldet', 90000);
    assert.equal(await w.fane.textContent('#foreldet-versjon'), 'Installed 0.10.1 · required 0.11.0');
    await w.bilde('vei-7-foreldet');
    tjeneste({});
    await w.ingenFeil();
    await v.ingenFeil();
  });

  it('road: signing out while an import runs', { timeout: 300000 }, async () => {
    const v = await aapne();
    await v.steg('the list', 90000, v.fane.waitForSelector(kort('Eksempel Tjernet'), { timeout: 90000 }));
    await v.fane.click(kort('Eksempel Tjernet'));
    await v.skjerm('prosjekt', 20000);
    await klarTilImport(v);
    // A slow service keeps the import in the engine long enough to sign out.
    tjeneste({ vent_ms: 4000 });
    await v.fane.click('#import-knapp');
    await v.skjerm('import', 60000);
    // The account menu is inert while the import runs; the page's own
    // sign-out is what its menu would call.
    await v.fane.evaluate(() => { loggUt(); });
    await v.steg('the refusal', 20000, v.fane.waitForFunction(() => /import is finishing/.test(document.getElementById('melding').textContent),
      null, { polling: 50, timeout: 20000 }));
    tjeneste({});
    await tilSlutt(v);
    assert.equal(await v.fane.evaluate(() => skarvlinSide.bruker !== null), true, 'still signed in');
    assert.equal((await merkede(pakke.id)).length, m.forste().total);
    await v.bilde('vei-9-utlogging-under-import');
    await v.ingenFeil();
  });

  it('road: a refused token at start, the expired screen, signing in again', { timeout: 240000 }, async () => {
    // The stored token has expired at the service; the next sign-in hands
    // out another.
    tjeneste({ avviste_tokens: ['standin-token-1'] });
    await archicad().send({ cmd: 'setenv', name: 'SKARVLIN_STANDIN_NY_TOKEN', value: 'standin-token-2' });
    const v = await aapne();
    await v.skjerm('feil', 90000);
    assert.equal(await v.fane.textContent('#feil-tittel'), 'Your session has expired');
    assert.equal(await v.fane.textContent('#feil-rad'), "Sign in again and you're back on track.");
    await v.fane.click('#feil-igjen');
    await v.skjerm('login', 20000);
    await v.fane.click('#login-knapp');
    await v.steg('sign-in and the list', 90000, v.fane.waitForSelector(kort('Eksempel Tjernet'), { timeout: 90000 }));
    await v.bilde('vei-4-utlopt');
    await v.ingenFeil();
  });

  it('road: a project change during a placement check and during an upload', { timeout: 240000 }, async () => {
    const v = await aapne();
    await v.steg('the list', 90000, v.fane.waitForSelector(kort('Eksempel Tjernet'), { timeout: 90000 }));
    tjeneste({ vent_ms: 3000 });
    await v.fane.click(kort('Eksempel Tjernet'));
    await v.skjerm('prosjekt', 20000);
    assert.equal(await v.fane.textContent('#import-knapp'), 'Checking project reference…');
    await archicad().send({ cmd: 'project_event', event: 4 });
    await v.skjerm('liste', 30000);
    assert.equal((await v.skjermer()).includes('feil'), false, 'no error screen for a stale placement check');

    await archicad().send({ cmd: 'file_dialog', files: [m.vindussti(path.join(m.bygg, 'bin', 'standin-pakker', 'skarvlin-eksempel.zip'))] });
    await v.fane.click('#last-opp');
    await v.fane.waitForTimeout(500);
    await archicad().send({ cmd: 'project_event', event: 4 });
    await v.fane.waitForTimeout(5000);
    tjeneste({});
    await v.skjerm('liste', 60000);
    assert.equal((await v.skjermer()).includes('feil'), false, (await v.skjermer()).join(', '));
    await v.bilde('vei-8-prosjektendring');
    await v.ingenFeil();
  });

  it('road: local maps without signing in, the sample zip uploaded and imported', { timeout: 300000 }, async () => {
    const v = await aapne();
    await v.skjerm('liste', 90000);
    await loggUtFraSiden(v);
    await v.fane.click('#lokal-knapp');
    await v.skjerm('liste', 60000);
    await archicad().send({ cmd: 'file_dialog', files: [m.vindussti(path.join(m.bygg, 'bin', 'standin-pakker', 'skarvlin-eksempel.zip'))] });
    await v.fane.click('#last-opp');
    await v.skjerm('prosjekt', 60000);
    await klarTilImport(v);
    await v.fane.click('#import-knapp');
    if (await v.fane.isVisible('#dialog [data-valg="ny"]')) await v.fane.click('#dialog [data-valg="ny"]');
    await tilSlutt(v);
    assert.equal(await v.fane.textContent('#kv-tittel'), 'Eksempel Tjernet is ready');
    assert.equal(await v.fane.textContent('#kv-sted'), 'EPSG:25832 · project origin kept');
    assert.equal((await merkede('lokal-' + pakke.id)).length, m.forste().total);
    await v.bilde('vei-5-lokal');
    await v.ingenFeil();
  });

  it('road: a broken zip gives the curated error and a way back', { timeout: 180000 }, async () => {
    const odelagt = path.join(m.data(), 'odelagt.zip');
    const ekte = fs.readFileSync(path.join(m.bygg, 'bin', 'standin-pakker', 'skarvlin-eksempel.zip'));
    fs.writeFileSync(odelagt, ekte.subarray(0, Math.floor(ekte.length / 2)));
    const v = await aapne();
    await v.skjerm('login', 60000);
    await v.fane.click('#lokal-knapp');
    await v.skjerm('liste', 60000);
    await archicad().send({ cmd: 'file_dialog', files: [m.vindussti(odelagt)] });
    await v.fane.click('#last-opp');
    await v.skjerm('feil', 60000);
    assert.equal(await v.fane.textContent('#feil-tittel'), "The file couldn't be opened as a map");
    assert.equal(await v.fane.textContent('#feil-rad'), 'Pick the zip exactly as it was downloaded from Skarvlin, unchanged and still zipped.');
    await v.bilde('vei-6-odelagt-zip');
    await v.fane.click('#feil-tilbake');
    await v.skjerm('liste', 30000);
    await v.ingenFeil();
  });
}
