// The setup page (built from web/setup/ as the program embeds it) in Chromium,
// behind a fake WebView2 message channel: window.chrome.webview records what
// the page posts up, and the test delivers the program's JSON texts down as
// message events, the way the web view hands them to the page.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { byggSide, repo, startChromium, aapneSide } from './hjelp.mjs';

let nettleser;
let sidefil;

before(async () => {
  sidefil = byggSide(path.join(repo, 'web', 'setup'));
  nettleser = await startChromium();
});
after(async () => {
  await nettleser?.close();
});

// Runs before the page's script. `utenKanal`: no web view at all; `tomChrome`:
// a window.chrome without a web view, as a plain Chrome has.
function falskKanal(valg) {
  if (valg === 'utenKanal') return;
  if (valg === 'tomChrome') {
    window.chrome = {};
    return;
  }
  const sendt = [];
  const kanal = new EventTarget();
  kanal.postMessage = (m) => {
    sendt.push(m);
  };
  window.chrome = { webview: kanal };
  window.falskKanal = {
    // What the page posted since the last call.
    sendt: () => sendt.splice(0),
    // A text from the program: the web view parses it and hands the value on.
    fraProgram: (tekst) => kanal.dispatchEvent(new MessageEvent('message', { data: JSON.parse(tekst) })),
    // A value as the event's data, whatever it is.
    raa: (data) => kanal.dispatchEvent(new MessageEvent('message', { data })),
  };
}

/** The page at the window's size (920 by 600), with a clock that moves only when told. */
async function setupside(valg = 'kanal') {
  const side = await aapneSide(nettleser, sidefil, { foerSkript: falskKanal, foerArg: valg, klokke: true });
  await side.setViewportSize({ width: 920, height: 600 });
  return side;
}

/** Sends the program's messages (JSON texts) in order. */
async function fraProgram(side, ...tekster) {
  await side.evaluate((tekster) => {
    for (const t of tekster) window.falskKanal.fraProgram(t);
  }, tekster);
}

const sendt = (side) => side.evaluate(() => window.falskKanal.sendt());

/** Presses a mouse button over the middle of an element, and holds it (a drag starts on the press). */
async function trykk(side, velger, knapp) {
  const boks = await side.locator(velger).boundingBox();
  await side.mouse.move(boks.x + boks.width / 2, boks.y + boks.height / 2);
  await side.mouse.down({ button: knapp });
}

// What the user sees, read from the page.
function lesTilstand() {
  const $ = (id) => document.getElementById(id);
  const synlig = (el) => el.getClientRects().length > 0 && getComputedStyle(el).visibility !== 'hidden';
  const trinn = (scene) => [...$(scene).querySelectorAll('.trinn.vist')].map((g) => Number(g.dataset.trinn));
  return {
    skjermer: [...document.querySelectorAll('.skjerm')].filter(synlig).map((s) => s.id),
    installerKan: !$('installer').disabled,
    status: $('status').textContent,
    manglerKort: synlig($('mangler-kort')),
    velkomstTrinn: trinn('scene-velkomst'),
    installTrinn: trinn('scene-install'),
    fase: $('fase').textContent,
    fyll: $('fyll').style.width,
    prosent: $('prosent').textContent,
    ark: synlig($('ark')),
    arkSti: $('ark-sti').textContent,
  };
}
const tilstand = (side) => side.evaluate(lesTilstand);

const AC = String.raw`C:\Program Files\GRAPHISOFT\Archicad 29`;
const AC_JSON = String.raw`C:\\Program Files\\GRAPHISOFT\\Archicad 29`;
const INIT = '{"type":"init","preview":false}';
const AC_OK = `{"type":"ac","tilstand":"ok","sti":"${AC_JSON}"}`;
const AC_AAPEN = `{"type":"ac","tilstand":"aapen","sti":"${AC_JSON}"}`;
const AC_MANGLER = '{"type":"ac","tilstand":"mangler"}';
const fremdrift = (andel, apx) => `{"type":"fremdrift","andel":${andel},"apx":${apx}}`;

const AAPEN_TEKST = 'Archicad is open \u2014 finish up and close it. Setup continues by itself.';
const VENTER_TEKST = 'Waiting for Windows permission\u2026';
const UAC_TEKST = "The installation didn't start \u2014 click Install to try again.";
const FEIL_TEKST = 'Something went wrong. Please try again.';

/** A page that has had "init" and "ac" ok, as after a normal start. */
async function klarSide() {
  const side = await setupside();
  await fraProgram(side, INIT, AC_OK);
  await side.clock.runFor(7 * 360);
  assert.deepEqual(await sendt(side), ['klar']);
  return side;
}

/** A page in the middle of an installation, at the given share. */
async function installerendeSide(andel = 0.412) {
  const side = await klarSide();
  await side.click('#installer');
  await fraProgram(side, '{"type":"install_startet"}', fremdrift(andel, false));
  assert.deepEqual(await sendt(side), ['install']);
  return side;
}

describe('setup page start', () => {
  const innebygd = process.env.SKARVLIN_BUILD_DIR
    ? path.join(process.env.SKARVLIN_BUILD_DIR, 'setup', 'side', 'skarvlin-setup-intro.html') : null;
  it('is the page the program embeds, byte for byte', { skip: innebygd ? false : 'SKARVLIN_BUILD_DIR is not set (ctest sets it)' }, () => {
    assert.ok(fs.readFileSync(innebygd).equals(fs.readFileSync(sidefil)), `${innebygd} differs from web/setup/`);
  });

  it('sends "klar" once when its script runs, and waits on the welcome screen with the button locked', async () => {
    const side = await setupside();
    assert.deepEqual(await sendt(side), ['klar']);
    await side.clock.runFor(10000);
    const t = await tilstand(side);
    assert.deepEqual(t.skjermer, ['s-velkomst']);
    assert.equal(t.installerKan, false);
    assert.deepEqual(t.velkomstTrinn, [], 'the drawing waits for "init"');
    assert.equal(t.manglerKort, false);
    assert.equal(t.ark, false);
    assert.deepEqual(await sendt(side), []);
    assert.deepEqual(side.sidefeil, []);
  });

  it('sends "klar" again after a reload', async () => {
    const side = await klarSide();
    await side.reload();
    assert.deepEqual(await sendt(side), ['klar']);
    assert.equal((await tilstand(side)).installerKan, false);
  });

  for (const valg of ['utenKanal', 'tomChrome']) {
    it(`in a plain browser (${valg}) unlocks its button itself, builds the drawing, and does nothing on a click`, async () => {
      const side = await setupside(valg);
      await side.clock.runFor(7 * 360);
      const foer = await tilstand(side);
      assert.equal(foer.installerKan, true);
      assert.deepEqual(foer.velkomstTrinn, [1, 2, 3, 4, 5, 6, 7]);
      await side.click('#installer');
      await side.click('#logo');
      await side.click('#lukk');
      assert.deepEqual(await tilstand(side), foer);
      assert.deepEqual(side.sidefeil, []);
    });
  }
});

describe('"init"', () => {
  for (const preview of [false, true]) {
    it(`(preview ${preview}) builds the welcome drawing in 7 steps of 360 ms`, async () => {
      const side = await setupside();
      await fraProgram(side, `{"type":"init","preview":${preview}}`);
      const sett = [];
      for (const ms of [359, 1, 359, 1, 720, 1079, 1]) {
        await side.clock.runFor(ms);
        sett.push((await tilstand(side)).velkomstTrinn.length);
      }
      // at 359, 360, 719, 720, 1440, 2519, 2520 ms
      assert.deepEqual(sett, [0, 1, 1, 2, 4, 6, 7]);
      assert.deepEqual((await tilstand(side)).velkomstTrinn, [1, 2, 3, 4, 5, 6, 7]);
    });
  }

  it('builds the drawing once: a later "init" neither restarts nor repeats it', async () => {
    const side = await setupside();
    await fraProgram(side, INIT);
    await side.clock.runFor(1000);
    await fraProgram(side, INIT);
    await side.clock.runFor(360);
    assert.deepEqual((await tilstand(side)).velkomstTrinn, [1, 2, 3]);
    await side.clock.runFor(5000);
    await fraProgram(side, INIT);
    await side.clock.runFor(360);
    assert.deepEqual((await tilstand(side)).velkomstTrinn, [1, 2, 3, 4, 5, 6, 7]);
  });
});

describe('"ac"', () => {
  const tilfeller = [
    { navn: 'ok', meldinger: [AC_OK], kan: true, status: '', kort: false, sti: AC },
    { navn: 'open', meldinger: [AC_AAPEN], kan: false, status: AAPEN_TEKST, kort: false, sti: AC },
    { navn: 'missing', meldinger: [AC_MANGLER], kan: false, status: '', kort: true, sti: null },
    { navn: 'open, then closed', meldinger: [AC_AAPEN, AC_OK], kan: true, status: '', kort: false, sti: AC },
    { navn: 'missing, then found', meldinger: [AC_MANGLER, AC_OK], kan: true, status: '', kort: false, sti: AC },
    { navn: 'found, then missing keeps the last folder', meldinger: [AC_OK, AC_MANGLER], kan: false, status: '', kort: true, sti: AC },
    {
      navn: 'an edition folder with quotes, backslashes and a line break',
      meldinger: [String.raw`{"type":"ac","tilstand":"ok","sti":"D:\\Apps\\Archicad 29 \"NOR\"\\x\nb"}`],
      kan: true, status: '', kort: false, sti: 'D:\\Apps\\Archicad 29 "NOR"\\x\nb',
    },
    { navn: 'an unknown state', meldinger: ['{"type":"ac","tilstand":"noe"}'], kan: false, status: '', kort: false, sti: null },
  ];
  for (const t of tilfeller) {
    it(`shows Archicad's state: ${t.navn}`, async () => {
      const side = await setupside();
      await fraProgram(side, INIT, ...t.meldinger);
      const s = await tilstand(side);
      assert.deepEqual(s.skjermer, ['s-velkomst']);
      assert.equal(s.installerKan, t.kan);
      assert.equal(s.status, t.status);
      assert.equal(s.manglerKort, t.kort);
      const panel = t.sti === null ? 'Archicad 29\\Add-Ons\\Skarvlin\\Skarvlin.apx' : t.sti + '\\Add-Ons\\Skarvlin\\Skarvlin.apx';
      assert.equal(s.arkSti, panel);
      assert.deepEqual(await sendt(side), ['klar']);
    });
  }

  it('says what is missing, and its help button sends "open_hjelp"', async () => {
    const side = await setupside();
    await fraProgram(side, INIT, AC_MANGLER);
    const kort = await side.textContent('#mangler-kort');
    assert.ok(kort.includes('Archicad 29 was not found on this computer.'), kort);
    assert.ok(kort.includes('Skarvlin needs Archicad 29.'), kort);
    await sendt(side);
    await side.click('#hjelp');
    assert.deepEqual(await sendt(side), ['open_hjelp']);
  });
});

describe('the user\'s actions', () => {
  // Each action on the screen it belongs to, and the strings it sends up.
  const handlinger = [
    { navn: 'main button down on the logo', gjor: (s) => trykk(s, '#logo .ordmerke', 'left'), venter: ['drag'] },
    { navn: 'main button down on the SETUP badge', gjor: (s) => trykk(s, '#logo .merke', 'left'), venter: ['drag'] },
    { navn: 'right button down on the logo', gjor: (s) => trykk(s, '#logo .ordmerke', 'right'), venter: [] },
    { navn: 'middle button down on the logo', gjor: (s) => trykk(s, '#logo .ordmerke', 'middle'), venter: [] },
    { navn: 'main button down on the close button', gjor: (s) => trykk(s, '#lukk', 'left'), venter: [] },
    { navn: 'the close button', gjor: (s) => s.click('#lukk'), venter: ['lukk'] },
    { navn: 'the close button while installing', foer: 'installerer', gjor: (s) => s.click('#lukk'), venter: ['lukk'] },
    { navn: '"What gets installed" and its Close', gjor: async (s) => { await s.click('#hva-installeres'); await s.click('#ark-lukk'); }, venter: [] },
    { navn: '"Open Archicad now"', foer: 'ferdig', gjor: (s) => s.click('#aapne-archicad'), venter: ['open_archicad'] },
    { navn: '"Close" on the done screen', foer: 'ferdig', gjor: (s) => s.click('#lukk-ferdig'), venter: ['lukk'] },
    { navn: 'a double click on "Install Skarvlin"', gjor: (s) => s.dblclick('#installer'), venter: ['install'] },
  ];
  for (const h of handlinger) {
    it(`${h.navn} sends ${JSON.stringify(h.venter)}`, async () => {
      const side = h.foer === 'installerer' ? await installerendeSide() : await klarSide();
      if (h.foer === 'ferdig') {
        await fraProgram(side, '{"type":"install_startet"}', '{"type":"ferdig"}');
        await side.clock.runFor(450);
      }
      await sendt(side);
      await h.gjor(side);
      assert.deepEqual(await sendt(side), h.venter);
      assert.deepEqual(side.sidefeil, []);
    });
  }

  it('"Install Skarvlin" locks itself, says it waits for Windows, and sends "install"', async () => {
    const side = await klarSide();
    await side.click('#installer');
    const t = await tilstand(side);
    assert.deepEqual(await sendt(side), ['install']);
    assert.equal(t.installerKan, false);
    assert.equal(t.status, VENTER_TEKST);
    assert.deepEqual(t.skjermer, ['s-velkomst'], 'the program says when the installation has started');
  });

  it('"What gets installed" lists the panel in the found folder, the engine and the service, and closes again', async () => {
    const side = await klarSide();
    await side.click('#hva-installeres');
    assert.equal((await tilstand(side)).ark, true);
    assert.equal(new URL(side.url()).hash, '', 'the link does not navigate');
    const tekst = await side.textContent('#ark');
    for (const del of [AC + '\\Add-Ons\\Skarvlin\\Skarvlin.apx', '%LOCALAPPDATA%\\Skarvlin', 'https://skarvlin.no',
      'Nothing else on your computer is touched.', 'To uninstall, use Apps in the Windows settings.']) {
      assert.ok(tekst.includes(del), `${del} in ${tekst}`);
    }
    await side.click('#ark-lukk');
    assert.equal((await tilstand(side)).ark, false);
  });
});

describe('installation messages', () => {
  it('"install_startet" shows the install screen at its first step, from nothing', async () => {
    const side = await klarSide();
    await fraProgram(side, '{"type":"install_startet"}');
    const t = await tilstand(side);
    assert.deepEqual(t.skjermer, ['s-install']);
    assert.deepEqual(t.installTrinn, [1]);
    assert.equal(t.fyll, '0%');
    assert.equal(t.prosent, '0%');
    assert.equal(t.fase, 'Setting up the import engine');
    const tekst = await side.textContent('#s-install');
    assert.ok(tekst.includes('Your Archicad settings, views and templates are left untouched.'), tekst);
  });

  // andel and apx as the program writes them, and what the page shows.
  const steg = [
    { andel: '0.000', apx: false, fyll: '0%', prosent: '0%', trinn: 1, fase: 'Setting up the import engine' },
    { andel: '0.032', apx: false, fyll: '3.2%', prosent: '3%', trinn: 1, fase: 'Setting up the import engine' },
    { andel: '0.081', apx: false, fyll: '8.1%', prosent: '8%', trinn: 2, fase: 'Setting up the import engine' },
    { andel: '0.290', apx: false, fyll: '29%', prosent: '29%', trinn: 3, fase: 'Setting up the import engine' },
    { andel: '0.570', apx: false, fyll: '57%', prosent: '57%', trinn: 5, fase: 'Setting up the import engine' },
    { andel: '0.580', apx: false, fyll: '58%', prosent: '58%', trinn: 5, fase: 'Setting up the import engine' },
    { andel: '0.850', apx: false, fyll: '85%', prosent: '85%', trinn: 6, fase: 'Setting up the import engine' },
    { andel: '0.851', apx: false, fyll: '85.1%', prosent: '85%', trinn: 6, fase: 'Finishing up' },
    { andel: '0.300', apx: true, fyll: '30%', prosent: '30%', trinn: 3, fase: 'Placing the panel in Archicad' },
    { andel: '0.931', apx: true, fyll: '93.1%', prosent: '93%', trinn: 7, fase: 'Placing the panel in Archicad' },
    { andel: '0.970', apx: false, fyll: '97%', prosent: '97%', trinn: 7, fase: 'Finishing up' },
    { andel: '1.500', apx: false, fyll: '97%', prosent: '97%', trinn: 7, fase: 'Finishing up' },
    { andel: '-0.200', apx: false, fyll: '0%', prosent: '0%', trinn: 1, fase: 'Setting up the import engine' },
    { andel: 'null', apx: false, fyll: '0%', prosent: '0%', trinn: 1, fase: 'Setting up the import engine' },
    { andel: '"lots"', apx: '"true"', fyll: '0%', prosent: '0%', trinn: 1, fase: 'Setting up the import engine' },
  ];
  it('"fremdrift" sets the bar, the whole percent rounded down, the drawing step and the phase', async () => {
    const side = await installerendeSide();
    const feil = [];
    for (const s of steg) {
      await fraProgram(side, fremdrift(s.andel, s.apx));
      const t = await tilstand(side);
      const sett = { fyll: t.fyll, prosent: t.prosent, trinn: t.installTrinn, fase: t.fase, skjermer: t.skjermer };
      const venter = {
        fyll: s.fyll, prosent: s.prosent, fase: s.fase, skjermer: ['s-install'],
        trinn: Array.from({ length: s.trinn }, (_, i) => i + 1),
      };
      try {
        assert.deepEqual(sett, venter);
      } catch {
        feil.push(`andel ${s.andel} apx ${s.apx}: ${JSON.stringify(sett)} != ${JSON.stringify(venter)}`);
      }
    }
    assert.deepEqual(feil, []);
    assert.deepEqual(await sendt(side), []);
  });

  it('"fremdrift" alone shows the install screen (as in a preview from the welcome screen)', async () => {
    const side = await klarSide();
    await fraProgram(side, fremdrift('0.129', false));
    const t = await tilstand(side);
    assert.deepEqual(t.skjermer, ['s-install']);
    assert.equal(t.prosent, '12%');
  });

  it('"ferdig" fills the bar at once and shows the done screen 450 ms later, which later progress does not undo', async () => {
    const side = await installerendeSide(0.968);
    await fraProgram(side, '{"type":"ferdig"}');
    let t = await tilstand(side);
    assert.deepEqual([t.skjermer, t.fyll, t.prosent, t.installTrinn.length], [['s-install'], '100%', '100%', 8]);
    await side.clock.runFor(449);
    assert.deepEqual((await tilstand(side)).skjermer, ['s-install']);
    await fraProgram(side, fremdrift('0.500', false));
    t = await tilstand(side);
    assert.deepEqual([t.skjermer, t.fyll, t.prosent], [['s-install'], '100%', '100%']);
    await side.clock.runFor(1);
    assert.deepEqual((await tilstand(side)).skjermer, ['s-ferdig']);
    await fraProgram(side, fremdrift('0.500', true));
    assert.deepEqual((await tilstand(side)).skjermer, ['s-ferdig']);
    const tekst = await side.textContent('#s-ferdig');
    for (const del of ['Skarvlin is installed', 'Open Archicad now', 'Close', 'sign in']) {
      assert.ok(tekst.includes(del), `${del} in ${tekst}`);
    }
  });

  it('a preview run of the program (29 steps, then "ferdig") moves forward only and ends on the done screen', async () => {
    const side = await klarSide();
    await side.click('#installer');
    await fraProgram(side, '{"type":"install_startet"}');
    // The program's preview steps: n / 30 x 0.97 with three decimals, the panel from step 25.
    const sett = [];
    for (let n = 1; n < 30; n++) {
      await fraProgram(side, fremdrift((n / 30 * 0.97).toFixed(3), n >= 25));
      const t = await tilstand(side);
      sett.push([Number.parseInt(t.prosent, 10), t.installTrinn.length, t.fase]);
    }
    for (let i = 1; i < sett.length; i++) {
      assert.ok(sett[i][0] >= sett[i - 1][0] && sett[i][1] >= sett[i - 1][1], JSON.stringify(sett));
    }
    assert.deepEqual(sett[0], [3, 1, 'Setting up the import engine']);
    assert.deepEqual(sett[23], [77, 6, 'Setting up the import engine']);
    assert.deepEqual(sett[24], [80, 6, 'Placing the panel in Archicad']);
    assert.deepEqual(sett[28], [93, 7, 'Placing the panel in Archicad']);
    await fraProgram(side, '{"type":"ferdig"}');
    await side.clock.runFor(450);
    assert.deepEqual((await tilstand(side)).skjermer, ['s-ferdig']);
    assert.deepEqual(await sendt(side), ['install']);
  });

  // The welcome screen again, with a line that says why, and the button free.
  const avbrudd = [
    {
      navn: 'a failure with the code',
      melding: '{"type":"feil","melding":"The installation did not complete (code 3000000000). Close Archicad if it is open, and try again."}',
      status: 'The installation did not complete (code 3000000000). Close Archicad if it is open, and try again.',
    },
    {
      navn: 'a failure with escaped characters',
      melding: String.raw`{"type":"feil","melding":"Could not write \"C:\\Temp\\x\"\nTry again."}`,
      status: 'Could not write "C:\\Temp\\x"\nTry again.',
    },
    { navn: 'a failure without a sentence', melding: '{"type":"feil"}', status: FEIL_TEKST },
    { navn: 'a failure with an empty sentence', melding: '{"type":"feil","melding":""}', status: FEIL_TEKST },
    { navn: 'a failure with a number', melding: '{"type":"feil","melding":42}', status: FEIL_TEKST },
    { navn: 'the permission refused', melding: '{"type":"uac_avbrutt"}', status: UAC_TEKST },
  ];
  for (const a of avbrudd) {
    for (const fra of ['waiting for permission', 'installing']) {
      it(`${a.navn}, ${fra}: back to the welcome screen, and Install starts afresh`, async () => {
        let side;
        if (fra === 'installing') {
          side = await installerendeSide();
        } else {
          side = await klarSide();
          await side.click('#installer');
          assert.deepEqual(await sendt(side), ['install']);
        }
        await fraProgram(side, a.melding);
        const t = await tilstand(side);
        assert.deepEqual(t.skjermer, ['s-velkomst']);
        assert.equal(t.status, a.status);
        assert.equal(t.installerKan, true);
        await side.click('#installer');
        assert.deepEqual(await sendt(side), ['install']);
        assert.equal((await tilstand(side)).status, VENTER_TEKST);
        await fraProgram(side, '{"type":"install_startet"}');
        const igjen = await tilstand(side);
        assert.deepEqual([igjen.skjermer, igjen.fyll, igjen.prosent, igjen.installTrinn, igjen.fase],
          [['s-install'], '0%', '0%', [1], 'Setting up the import engine']);
      });
    }
  }
});

describe('what the page does not take', () => {
  const verdier = [
    ['a JSON string', '"ferdig"'], ['null', 'null'], ['a number', '7'], ['an array', '[{"type":"ferdig"}]'],
    ['no type', '{}'], ['a numeric type', '{"type":5}'], ['an unknown type', '{"type":"oppdater"}'],
    ['"toString"', '{"type":"toString"}'], ['"constructor"', '{"type":"constructor"}'],
    ['"__proto__"', '{"type":"__proto__"}'], ['"hasOwnProperty"', '{"type":"hasOwnProperty"}'],
    ['an upper-case type', '{"type":"FERDIG"}'],
  ];
  it('ignores messages that are no known object, on each screen, without errors', async () => {
    const skjermer = [
      { navn: 'welcome', oppsett: [] },
      { navn: 'install', oppsett: ['{"type":"install_startet"}', fremdrift('0.500', true)] },
    ];
    for (const sk of skjermer) {
      const side = await klarSide();
      await fraProgram(side, ...sk.oppsett);
      const foer = await tilstand(side);
      for (const [navn, tekst] of verdier) {
        await fraProgram(side, tekst);
        await side.clock.runFor(1000);
        assert.deepEqual(await tilstand(side), foer, `${navn} on the ${sk.navn} screen`);
      }
      await side.evaluate(() => {
        window.falskKanal.raa(undefined);
        window.falskKanal.raa('{"type":"ferdig"}');
      });
      await side.clock.runFor(1000);
      assert.deepEqual(await tilstand(side), foer, `raw values on the ${sk.navn} screen`);
      assert.deepEqual(side.sidefeil, []);
      assert.deepEqual(await sendt(side), []);
    }
  });
});

describe('layout', () => {
  // Every state of the page, each of which must fit in the 920 by 600 window.
  const tilstander = [
    { navn: 'welcome, Archicad found', meldinger: [INIT, AC_OK] },
    { navn: 'welcome, Archicad open', meldinger: [INIT, AC_AAPEN] },
    { navn: 'welcome, Archicad missing', meldinger: [INIT, AC_MANGLER] },
    { navn: 'welcome after a failure', meldinger: [INIT, AC_OK, '{"type":"feil","melding":"The installation did not complete (code 3000000000). Close Archicad if it is open, and try again."}'] },
    { navn: 'installing', meldinger: [INIT, AC_OK, '{"type":"install_startet"}', fremdrift('0.931', true)] },
    { navn: 'done', meldinger: [INIT, AC_OK, '{"type":"install_startet"}', '{"type":"ferdig"}'] },
    { navn: 'the sheet', meldinger: [INIT, AC_OK], ark: true },
  ];
  for (const t of tilstander) {
    it(`${t.navn}: everything shown lies inside the window`, async () => {
      const side = await setupside();
      await fraProgram(side, ...t.meldinger);
      await side.clock.runFor(3000);
      if (t.ark) await side.click('#hva-installeres');
      const utenfor = await side.evaluate(() => {
        const ut = [];
        for (const el of document.querySelectorAll('body *')) {
          const r = el.getBoundingClientRect();
          if (r.width === 0 || r.height === 0 || (el.closest('svg') && el.tagName !== 'svg')) continue;
          if (r.left < 0 || r.top < 0 || r.right > innerWidth || r.bottom > innerHeight) {
            ut.push(`${el.tagName}#${el.id}.${el.className?.baseVal ?? el.className} ${JSON.stringify(r)}`);
          }
        }
        return ut;
      });
      assert.deepEqual(utenfor, []);
      if (process.env.SKARVLIN_SETUP_PNG) {
        // The steps of a drawing fade in over real time, whatever the page's clock says.
        await new Promise((r) => setTimeout(r, 400));
        await side.screenshot({ path: path.join(process.env.SKARVLIN_SETUP_PNG, t.navn.replace(/\W+/g, '-') + '.png') });
      }
    });
  }
});
