// Writes a screenshot of every screen of the demo edition, for looking at the
// page without Archicad, and of the last screen of each everyday road with the
// add-on of a build: node tests/page/skjermbilder.mjs [folder]
// (default: build/skjermbilder), and the same demo screens at the palette's
// usual 420 px in its subfolder "420". BREDDE=width gives one width only (and
// no roads). Not a test; Node's test runner skips it.
import { execFileSync, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { byggSide, startChromium, nyFane, styrKlokka, repo } from './hjelp.mjs';

const ut = path.resolve(process.argv[2] || path.join(repo, 'build', 'skjermbilder'));
fs.mkdirSync(ut, { recursive: true });

const nettleser = await startChromium();
try {
  const side = await nyFane(nettleser);
  await side.setViewportSize({ width: Number(process.env.BREDDE || 460), height: 820 });
  // Still pictures: the screens without their entry animations.
  await side.emulateMedia({ reducedMotion: 'reduce' });
  await styrKlokka(side);
  await side.goto(pathToFileURL(byggSide()).href + '?demo=1');
  const bilde = async (navn) => {
    await side.clock.runFor(400);
    await side.screenshot({ path: path.join(ut, navn + '.png'), fullPage: true });
    console.log(path.join(ut, navn + '.png'));
  };
  const paa = (navn) => side.waitForFunction((n) => document.body.dataset.skjerm === n, navn, { polling: 20 });

  await side.screenshot({ path: path.join(ut, 'start.png') });
  console.log(path.join(ut, 'start.png'));
  await side.clock.runFor(300);
  await paa('login');
  await bilde('login');
  await side.click('#login-knapp');
  await side.clock.runFor(1000);
  await paa('velkommen');
  await side.screenshot({ path: path.join(ut, 'velkommen.png') });
  await side.clock.runFor(3000);
  await paa('liste');
  await bilde('liste');
  await side.click('.kort[data-id="demo-1"]');
  await paa('prosjekt');
  await side.clock.runFor(1500);
  await side.click('#prosjekt-lag summary');
  await bilde('prosjekt');
  await side.click('#import-knapp');
  await side.clock.runFor(200);
  await side.screenshot({ path: path.join(ut, 'sporsmal.png'), fullPage: true });
  await side.click('#dialog [data-valg="ny"]');
  await side.clock.runFor(900);
  await paa('import');
  await side.clock.runFor(1500);
  await bilde('import');
  await side.clock.runFor(20000);
  await paa('ferdig');
  await bilde('ferdig');
  await side.click('#ferdig-liste');
  await side.clock.runFor(1000);
  await side.click('[data-skjerm="innstillinger"]');
  await side.clock.runFor(800);
  await side.click('#innst-innhold .fold summary');
  await side.click('#innst-innhold .fold:has(.standard-tabell) summary');
  await bilde('innstillinger');
  await side.click('[data-skjerm="hjelp"]');
  await bilde('hjelp');
  await side.click('nav.demo-hopp button:text-is("Error screen")');
  await bilde('feil');
} finally {
  await nettleser.close();
}

if (!process.env.BREDDE) {
  execFileSync(process.execPath, [fileURLToPath(import.meta.url), path.join(ut, '420')],
    { env: { ...process.env, BREDDE: '420' }, stdio: 'inherit' });

  // The last screen of each everyday road (vei-*.png), taken by the end-to-end
  // test against the add-on of a build: only when that build exists.
  const bygg = process.env.SKARVLIN_BUILD_DIR || path.join(repo, 'build');
  if (fs.existsSync(path.join(bygg, 'bin', 'ArchicadStandin.exe'))) {
    const r = spawnSync(process.execPath, ['--test', path.join(repo, 'tests', 'page', 'endetilende.test.mjs')], {
      stdio: 'inherit',
      env: { ...process.env, SKARVLIN_BUILD_DIR: bygg, SKARVLIN_SKJERMBILDER: ut },
    });
    for (const f of fs.readdirSync(ut).filter((n) => n.startsWith('vei-')).sort()) console.log(path.join(ut, f));
    if (r.status !== 0) process.exitCode = 1;
  } else {
    console.log(`no build in ${bygg}: the roads' screenshots need the add-on (scripts/run-tests.sh builds it)`);
  }
}
