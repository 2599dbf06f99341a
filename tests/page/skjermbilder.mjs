// Writes a screenshot of every screen of the demo edition, for looking at the
// page without Archicad, and of the last screen of each everyday road with the
// add-on of a build: node tests/page/skjermbilder.mjs [folder]
// (default: build/skjermbilder), and the same demo screens at the palette's
// usual 420 px in its subfolder "420". BREDDE=width gives one width only (and
// no roads). Not a test; Node's test runner skips it.
import { execFileSync, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { byggSide, startChromium, demoside, gaaGjennomDemo, paa, repo } from './hjelp.mjs';

const ut = path.resolve(process.argv[2] || path.join(repo, 'build', 'skjermbilder'));
fs.mkdirSync(ut, { recursive: true });

const nettleser = await startChromium();
try {
  // Still pictures: the screens without their entry animations.
  const side = await demoside(nettleser, byggSide(), { bredde: Number(process.env.BREDDE || 460), hoyde: 820, stille: true });
  const skudd = async (navn, hele) => {
    await side.screenshot({ path: path.join(ut, navn + '.png'), fullPage: hele });
    console.log(path.join(ut, navn + '.png'));
  };
  const bilde = async (navn) => {
    await side.clock.runFor(400);
    await skudd(navn, true);
  };

  await skudd('start', false);
  await side.clock.runFor(300);
  await paa(side, 'login');
  await gaaGjennomDemo(side, async (navn) => {
    if (navn === 'velkommen') await skudd(navn, false);
    else if (navn === 'sporsmal') await skudd(navn, true);
    // The pictures show the first fold of Settings open too.
    else if (navn === 'innstillinger-lukket') await side.click('#innst-innhold .fold summary');
    else if (['login', 'liste', 'prosjekt', 'import', 'ferdig', 'innstillinger', 'hjelp', 'feil'].includes(navn)) await bilde(navn);
  });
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
