// The page build: one offline file with a content-hash header, the same
// bytes for the same sources, and nothing left that loads from outside.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import { byggSide, generator, lagTempMappe, startChromium, nyFane } from './hjelp.mjs';

function kjorGenerator(kilde) {
  const ut = path.join(lagTempMappe('skarvlin-bunt-'), 'side.html');
  const r = spawnSync('python3', [generator, '--kilde', kilde, '--ut', ut], { encoding: 'utf8' });
  return { status: r.status, stderr: r.stderr, ut, tekst: fs.existsSync(ut) ? fs.readFileSync(ut, 'utf8') : null };
}

function lagKilde(filer) {
  const mappe = lagTempMappe('skarvlin-kilde-');
  for (const [navn, innhold] of Object.entries(filer)) {
    fs.mkdirSync(path.dirname(path.join(mappe, navn)), { recursive: true });
    fs.writeFileSync(path.join(mappe, navn), innhold);
  }
  return mappe;
}

const side = (hode, kropp) => `<!DOCTYPE html>\n<html lang="en"><head><meta charset="utf-8">${hode}</head><body>${kropp}</body></html>\n`;

describe('page build', () => {
  let nettleser;
  before(async () => {
    nettleser = await startChromium();
  });
  after(async () => {
    await nettleser?.close();
  });

  it('writes the bundle header and the same bytes for the same sources', () => {
    const forste = fs.readFileSync(byggSide(), 'utf8');
    const andre = fs.readFileSync(byggSide(), 'utf8');
    assert.equal(forste, andre);
    const [linje1, linje2] = forste.split('\n');
    const m = /^<!-- SK-BUNDLE-([0-9A-F]{12}) -->$/.exec(linje1);
    assert.ok(m, linje1);
    assert.ok(linje2.startsWith('<!--') && linje2.endsWith('-->'));
    assert.ok(linje2.includes('GENERERT av scripts/geodata/bunt_panel.py'));
    assert.ok(linje2.includes('web/plugin/'));
    const resten = forste.slice(linje1.length + linje2.length + 2);
    assert.equal(crypto.createHash('sha256').update(resten, 'utf8').digest('hex').slice(0, 12).toUpperCase(), m[1]);
    assert.ok(resten.startsWith('<!DOCTYPE html>'));
    assert.ok(!/<script[^>]+src=|<link[^>]+href=/i.test(resten), 'every script and stylesheet is inlined');
    // The add-on tells a whole downloaded page by this end.
    assert.ok(forste.endsWith('</html>\n'), JSON.stringify(forste.slice(-20)));
  });

  it('changes the hash when a source changes', () => {
    const filer = { 'index.html': side('<link rel="stylesheet" href="a.css">', '<script src="a.js"></script>'),
      'a.css': 'p { color: red; }\n', 'a.js': 'window.x = 1;\n' };
    const a = kjorGenerator(lagKilde(filer));
    const b = kjorGenerator(lagKilde({ ...filer, 'a.js': 'window.x = 2;\n' }));
    assert.equal(a.status, 0, a.stderr);
    assert.equal(b.status, 0, b.stderr);
    assert.notEqual(a.tekst.split('\n')[0], b.tekst.split('\n')[0]);
    assert.ok(a.tekst.includes('<style>\np { color: red; }\n</style>'));
    assert.ok(a.tekst.includes('<script>\nwindow.x = 1;\n</script>'));
  });

  it('inlines fonts and images as data addresses', () => {
    const font = Buffer.from([0x77, 0x4f, 0x46, 0x32, 0, 1, 2, 3]);
    const bilde = Buffer.from('RIFF\u0000\u0000\u0000\u0000WEBPVP8 ', 'latin1');
    const r = kjorGenerator(lagKilde({
      'index.html': side('<link rel="stylesheet" href="css/s.css">', '<img src="img/logo.webp" alt="">'),
      'css/s.css': '@font-face { font-family: X; src: url("../fonts/x.woff2") format("woff2"); }\n',
      'fonts/x.woff2': font,
      'img/logo.webp': bilde,
    }));
    assert.equal(r.status, 0, r.stderr);
    assert.ok(r.tekst.includes(`url("data:font/woff2;base64,${font.toString('base64')}")`));
    assert.ok(r.tekst.includes(`<img src="data:image/webp;base64,${bilde.toString('base64')}" alt="">`));
  });

  it('puts the font licences into one comment and embeds the fonts', () => {
    const tekst = fs.readFileSync(byggSide(), 'utf8');
    const hode = tekst.slice(0, tekst.indexOf('</head>'));
    const kommentar = hode.slice(hode.lastIndexOf('<!--'));
    assert.equal(kommentar.match(/SIL OPEN FONT LICENSE Version 1\.1/g).length, 2);
    assert.ok(kommentar.includes('schibsted-grotesk:') && kommentar.includes('spline-sans-mono:'));
    assert.equal(tekst.match(/url\("data:font\/woff2;base64,/g).length, 4);

    const r = kjorGenerator(lagKilde({
      'index.html': side('', ''),
      'fonts/x.LICENSE.txt': 'Licence text --> <script>alert(1)</script>',
    }));
    assert.notEqual(r.status, 0);
    assert.match(r.stderr, /would end the comment/);
  });

  it('leaves the text of an inlined script exactly as written', () => {
    // Markup that a script builds at run time is not the page's own: no image
    // of it is looked up, no style in it is rewritten.
    const js = "const kort = (id) => '<img src=\"' + id + '.webp\">';\n"
      + "const stil = '<style>.x { background: url(' + bilde + ') }</style>';\n";
    const r = kjorGenerator(lagKilde({
      'index.html': side('<style>b { background: url("p.png") }</style>', '<script src="a.js"></script>'),
      'a.js': js,
      'p.png': Buffer.from([0x89, 0x50, 0x4e, 0x47]),
    }));
    assert.equal(r.status, 0, r.stderr);
    assert.ok(r.tekst.includes('<script>\n' + js + '</script>'), r.tekst);
    assert.ok(r.tekst.includes('url("data:image/png;base64,iVBORw==")'));
  });

  it('refuses sources that would load from outside or break out of an inline element', () => {
    const tilfeller = [
      [{ 'index.html': side('', '<script src="https://cdn.example.com/x.js"></script>') }, /outside/],
      [{ 'index.html': side('<link rel="stylesheet" href="//fonts.example.com/a.css">', '') }, /outside/],
      [{ 'index.html': side('<link rel="stylesheet" href="a.css">', ''), 'a.css': 'b { background: url(https://x.example/i.png) }' }, /outside/],
      [{ 'index.html': side('', '<img src="http://x.example/a.png">') }, /outside/],
      [{ 'index.html': side('', '<script src="../hemmelig.js"></script>') }, /outside/],
      [{ 'index.html': side('', '<script src="mangler.js"></script>') }, /missing file/],
      [{ 'index.html': side('', '<script src="a.js"></script>'), 'a.js': 'const s = "</script>";' }, /<\/script/],
      [{ 'index.html': side('<link rel="stylesheet" href="a.css">', ''), 'a.css': '@import "b.css";' }, /@import/],
      [{ 'index.html': '<html><body></body></html>' }, /DOCTYPE/],
      [{ 'index.html': side('', '').replace('</html>', '') }, /must end with <\/html>/],
      [{ 'index.html': side('', '') + '<!-- after -->\n' }, /must end with <\/html>/],
    ];
    for (const [filer, forventet] of tilfeller) {
      const r = kjorGenerator(lagKilde(filer));
      assert.notEqual(r.status, 0, JSON.stringify(filer));
      assert.match(r.stderr, forventet);
      assert.equal(r.tekst, null, 'nothing is written for a refused build');
    }
  });

  it('loads nothing but itself in the browser', async () => {
    const fane = await nyFane(nettleser);
    const forespurt = [];
    fane.on('request', (f) => forespurt.push(f.url()));
    const fil = byggSide();
    await fane.goto(pathToFileURL(fil).href);
    await fane.waitForLoadState('networkidle');
    assert.deepEqual(forespurt, [pathToFileURL(fil).href]);
    assert.equal(await fane.title(), 'Skarvlin for Archicad');
    assert.equal(await fane.evaluate(() => document.documentElement.lang), 'en');
    assert.equal(await fane.evaluate(() => typeof window.__skHendelseB64), 'function');
    // The embedded fonts are the ones in use.
    const fonter = await fane.evaluate(async () => {
      await document.fonts.ready;
      await Promise.all(['400 14px "Schibsted Grotesk"', '600 14px "Schibsted Grotesk"', '14px "Spline Sans Mono"']
        .map((f) => document.fonts.load(f)));
      return [...document.fonts].filter((f) => f.status === 'loaded').map((f) => f.family + ' ' + f.weight).sort();
    });
    assert.deepEqual(fonter, ['Schibsted Grotesk 400', 'Schibsted Grotesk 600', 'Spline Sans Mono 400']);
    assert.deepEqual(forespurt, [pathToFileURL(fil).href], 'the fonts came from the page itself');
  });
});
