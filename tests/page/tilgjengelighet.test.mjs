// The panel as a palette-wide, keyboard and screen-reader user meets it: the
// demo edition walked screen by screen at the palette's widths, with axe-core
// checking each screen, nothing scrolling sideways, the focus on each new
// screen's heading, and the question box, the account menu and the layer
// tables driven by keys.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';
import { fellesNettleser, demoside as nyDemoside, gaaGjennomDemo, paa } from './hjelp.mjs';

const axeSti = createRequire(import.meta.url).resolve('axe-core/axe.min.js');

const felles = fellesNettleser();

/** The demo edition at a width, its clock standing still, on the sign-in screen. */
async function demoside(bredde) {
  const side = await nyDemoside(felles.nettleser, felles.sidefil, {
    bredde,
    // The screens as they stand once their entry animations are over.
    stille: true,
    // axe-core waits on timers of its own; it gets the real ones, saved
    // before the page's clock is replaced by the one the test moves.
    foerSkript: () => {
      window.ekteTid = { settTimer: window.setTimeout.bind(window), fjernTimer: window.clearTimeout.bind(window) };
    },
  });
  await side.clock.runFor(300);
  await paa(side, 'login');
  return side;
}

async function tilKartet(side) {
  await side.click('#login-knapp');
  await side.clock.runFor(4000);
  await paa(side, 'liste');
  await side.click('.kort[data-id="demo-1"]');
  await paa(side, 'prosjekt');
  await side.clock.runFor(1500);
}

/** The violations of impact "serious" or "critical" that axe-core finds on the page as it stands. */
async function alvorligeBrudd(side) {
  if (!(await side.evaluate(() => typeof window.axe === 'object'))) await side.addScriptTag({ path: axeSti });
  return side.evaluate(async () => {
    const [st, ct] = [window.setTimeout, window.clearTimeout];
    window.setTimeout = window.ekteTid.settTimer;
    window.clearTimeout = window.ekteTid.fjernTimer;
    try {
      const r = await window.axe.run(document, { resultTypes: ['violations'] });
      return r.violations.filter((v) => v.impact === 'serious' || v.impact === 'critical')
        .map((v) => ({ regel: v.id, hvor: v.nodes.slice(0, 3).map((n) => n.target.join(' ')) }));
    } finally {
      window.setTimeout = st;
      window.clearTimeout = ct;
    }
  });
}

/**
 * What scrolls or sticks out sideways: the page itself, any scrolling box
 * whose content is wider than the box, and any visible control that reaches
 * past the window's edges.
 */
async function sideveis(side) {
  return side.evaluate(() => {
    const funn = [];
    const rot = document.scrollingElement;
    if (rot.scrollWidth > rot.clientWidth) funn.push('page ' + rot.scrollWidth + ' > ' + rot.clientWidth);
    const navn = (e) => (e.id ? '#' + e.id : e.tagName.toLowerCase()
      + (typeof e.className === 'string' && e.className.trim() ? '.' + e.className.trim().split(/\s+/).join('.') : ''))
      + (e.getAttribute('aria-label') ? '[' + e.getAttribute('aria-label') + ']' : '');
    for (const e of document.querySelectorAll('body *')) {
      if (e.getClientRects().length === 0) continue;
      const stil = getComputedStyle(e);
      if ((stil.overflowX === 'auto' || stil.overflowX === 'scroll') && e.scrollWidth > e.clientWidth + 1) {
        funn.push(navn(e) + ' scrolls ' + e.scrollWidth + ' > ' + e.clientWidth);
      }
      if (e.matches('button, input, select, textarea, a[href], summary') && stil.visibility !== 'hidden') {
        const r = e.getBoundingClientRect();
        if (r.width > 0 && (r.left < -0.5 || r.right > window.innerWidth + 0.5)) {
          funn.push(navn(e) + ' reaches ' + Math.round(r.left) + '..' + Math.round(r.right));
        }
      }
    }
    return funn;
  });
}

/** The element that holds the focus, for messages. */
async function fokus(side) {
  return side.evaluate(() => {
    const e = document.activeElement;
    if (!e || e === document.body) return 'body';
    return e.tagName.toLowerCase() + (e.id ? '#' + e.id : '') + '|' + (e.closest('section.skjerm')?.id || '')
      + '|' + e.textContent.trim().slice(0, 60);
  });
}

/** Whether the focus is on the active screen's heading (or on the screen itself when it has none). */
async function fokusPaaOverskrift(side) {
  return side.evaluate(() => {
    const s = document.querySelector('section.skjerm.aktiv');
    return document.activeElement === (s.querySelector('h1') || s);
  });
}

/**
 * The contrast of every visible disabled button: its text colour over its own
 * background over what lies behind it, all seen through the opacity of the
 * button and its ancestors.
 */
async function utilgjengeligKontrast(side) {
  return side.evaluate(() => {
    const farge = (c) => (c.match(/[\d.]+/g) || []).map(Number);
    const over = ([r, g, b, a = 1], under) => [r, g, b].map((v, i) => v * a + under[i] * (1 - a));
    const bakom = (e) => {
      const lag = [];
      for (let x = e; x; x = x.parentElement) {
        const c = farge(getComputedStyle(x).backgroundColor);
        if (c.length === 4 && c[3] === 0) continue;
        lag.push(c);
        if (c.length === 3 || c[3] === 1) break;
      }
      return lag.reduceRight((under, c) => over(c, under), [255, 255, 255]);
    };
    const lys = (rgb) => {
      const [r, g, b] = rgb.map((v) => {
        const s = v / 255;
        return s <= 0.03928 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4;
      });
      return 0.2126 * r + 0.7152 * g + 0.0722 * b;
    };
    return [...document.querySelectorAll('button:disabled')].filter((k) => k.getClientRects().length > 0).map((k) => {
      let opasitet = 1;
      for (let x = k; x; x = x.parentElement) opasitet *= Number(getComputedStyle(x).opacity);
      const bak = bakom(k.parentElement);
      const egen = over(farge(getComputedStyle(k).backgroundColor), bak);
      const tekst = over(farge(getComputedStyle(k).color), egen);
      const [a, b] = [over([...tekst, opasitet], bak), over([...egen, opasitet], bak)].map(lys).sort((x, y) => y - x);
      return { knapp: k.id || k.textContent.trim(), kontrast: Math.round(((a + 0.05) / (b + 0.05)) * 100) / 100 };
    });
  });
}

/** Each layer row's name is on screen, and each setting in it carries its own visible label. */
async function radene(side, tabell) {
  return side.evaluate((velger) => {
    const synlig = (e) => {
      const r = e.getBoundingClientRect();
      return r.width > 0 && r.height > 0 && r.left >= -0.5 && r.right <= window.innerWidth + 0.5;
    };
    return [...document.querySelectorAll(velger + ' tbody tr')].filter((tr) => tr.getClientRects().length > 0).map((tr) => {
      const navn = tr.querySelector('.rad-navn');
      const celler = [...tr.querySelectorAll('td[data-etikett]')].filter((td) => getComputedStyle(td).display !== 'none');
      return {
        navn: navn ? navn.textContent.trim() : null,
        navnSynlig: Boolean(navn) && synlig(navn),
        umerket: celler.filter((td) => getComputedStyle(td, '::before').content !== JSON.stringify(td.dataset.etikett)
          || !synlig(td)).map((td) => td.dataset.etikett),
        visning: getComputedStyle(tr.closest('table')).display,
      };
    });
  }, tabell);
}

/** The options of the coordinate-system chooser that would not fit inside it when chosen (null: no chooser). */
async function systemvalgKuttet(side) {
  return side.evaluate(() => {
    const valg = document.getElementById('system-velger');
    if (!valg) return null;
    const bredde = valg.getBoundingClientRect().width;
    const kuttet = [];
    for (const o of valg.options) {
      // A chooser with only this option, sized by its content, is as wide as the option needs.
      const proeve = valg.cloneNode(false);
      proeve.removeAttribute('id');
      Object.assign(proeve.style, { width: 'auto', maxWidth: 'none', position: 'absolute' });
      proeve.append(new Option(o.text));
      valg.parentElement.append(proeve);
      const trenger = proeve.getBoundingClientRect().width;
      proeve.remove();
      if (trenger > bredde + 0.5) kuttet.push(o.text + ' needs ' + Math.round(trenger) + ' of ' + Math.round(bredde));
    }
    return kuttet;
  });
}

describe('the panel in a narrow palette', () => {
  for (const bredde of [360, 420, 480]) {
    it(`at ${bredde} px: nothing scrolls sideways, the layer tables are labelled rows, axe finds nothing serious`, async () => {
      const side = await demoside(bredde);
      const funn = [];
      const sett = [];
      let utilgjengelige = 0;
      await gaaGjennomDemo(side, async (navn) => {
        sett.push(navn);
        for (const f of await sideveis(side)) funn.push(navn + ': ' + f);
        for (const b of await alvorligeBrudd(side)) funn.push(navn + ': axe ' + b.regel + ' at ' + b.hvor.join(', '));
        for (const k of await utilgjengeligKontrast(side)) {
          utilgjengelige += 1;
          if (k.kontrast < 4.5) funn.push(navn + ': disabled "' + k.knapp + '" has contrast ' + k.kontrast);
        }
        if (navn === 'prosjekt' || navn === 'innstillinger') {
          const rader = await radene(side, navn === 'prosjekt' ? '.lagtabell' : '.standard-tabell');
          assert.ok(rader.length >= 6, navn + ' shows its layer rows');
          for (const r of rader) {
            if (!r.navnSynlig) funn.push(navn + ': the row name "' + r.navn + '" is not on screen');
            if (r.umerket.length) funn.push(navn + ': ' + r.navn + ' has unlabelled ' + r.umerket.join(', '));
            if (r.visning === 'table') funn.push(navn + ': still a table');
          }
        }
        if (navn === 'prosjekt') {
          const kuttet = await systemvalgKuttet(side);
          assert.notEqual(kuttet, null, 'the demo map offers other coordinate systems');
          for (const k of kuttet) funn.push('coordinate system chooser: ' + k);
        }
      });
      assert.deepEqual(funn, []);
      assert.deepEqual(sett.filter((n) => /^[a-z]+$/.test(n) && n !== 'kontomeny' && n !== 'sporsmal').sort(),
        ['feil', 'ferdig', 'foreldet', 'hjelp', 'import', 'innstillinger', 'liste', 'login', 'prosjekt', 'start', 'velkommen'],
        'the walk reached every screen');
      assert.ok(utilgjengelige > 0, 'a disabled button was measured');
      assert.deepEqual(side.sidefeil, []);
    });
  }

  it('keeps the tables in a wide panel', async () => {
    const side = await demoside(1280);
    await tilKartet(side);
    await side.click('#prosjekt-lag summary');
    const rader = await radene(side, '.lagtabell');
    assert.ok(rader.length >= 6);
    assert.deepEqual([...new Set(rader.map((r) => r.visning))], ['table']);
    assert.deepEqual(await sideveis(side), []);
  });
});

describe('keyboard and screen reader', () => {
  it('puts the focus on each new screen\'s heading and reads out the error screen and the receipt', async () => {
    const side = await demoside(420);
    const ikkePaaOverskrift = [];
    const kunngjort = {};
    await gaaGjennomDemo(side, async (navn) => {
      // The menu, the question and an opened fold hold the focus themselves.
      if (!['kontomeny', 'sporsmal', 'prosjekt', 'innstillinger'].includes(navn) && !(await fokusPaaOverskrift(side))) {
        ikkePaaOverskrift.push(navn + ': ' + (await fokus(side)));
      }
      kunngjort[navn] = await side.textContent('#kunngjoring');
    });
    assert.deepEqual(ikkePaaOverskrift, []);
    assert.equal(kunngjort.feil,
      "Can't reach Skarvlin. Check your connection and try again in a moment. Error reference: demo-feil-42.");
    assert.match(kunngjort.ferdig, /^Bryggen kvartal is ready\. [\d\s\u00a0]+ elements?\. \d+ sec\.$/);
    assert.equal(kunngjort.hjelp, kunngjort.ferdig, 'other screens are not announced');
    assert.equal(await side.getAttribute('#kunngjoring', 'role'), 'status');
  });

  it('reaches the import and the receipt with Tab and Enter alone', async () => {
    const side = await demoside(420);
    const tabTil = async (velger) => {
      const besokt = [];
      for (let i = 0; i < 80; i += 1) {
        await side.keyboard.press('Tab');
        if (await side.evaluate((v) => document.activeElement && document.activeElement.matches(v), velger)) return;
        besokt.push(await fokus(side));
      }
      assert.fail('Tab never reached ' + velger + ': ' + besokt.join(' / '));
    };
    await tabTil('#login-knapp');
    await side.keyboard.press('Enter');
    await side.clock.runFor(4000);
    await paa(side, 'liste');
    await tabTil('.kort[data-id="demo-1"]');
    await side.keyboard.press('Enter');
    await paa(side, 'prosjekt');
    await side.clock.runFor(1500);
    await tabTil('#import-knapp:enabled');
    await side.keyboard.press('Enter');
    await side.clock.runFor(200);
    assert.equal(await side.isVisible('#dialog'), true, 'the question about the earlier import');
    await tabTil('#dialog [data-valg="ny"]');
    await side.keyboard.press('Enter');
    await side.clock.runFor(900);
    await paa(side, 'import');
    await side.clock.runFor(20000);
    await paa(side, 'ferdig');
    assert.equal(await fokusPaaOverskrift(side), true, await fokus(side));
    await tabTil('#ferdig-liste');
    await side.keyboard.press('Enter');
    await side.clock.runFor(1000);
    await paa(side, 'liste');
    assert.deepEqual(side.sidefeil, []);
  });

  it('keeps the focus inside the question box and gives it back to the opener', async () => {
    const side = await demoside(420);
    await tilKartet(side);
    const valgene = async () => side.evaluate(() => [...document.querySelectorAll('#dialog button')].map((b) => b.dataset.valg));
    const iFokus = async () => side.evaluate(() => document.activeElement.dataset.valg || document.activeElement.id || 'body');
    for (const lukk of ['Escape', 'Cancel']) {
      await side.focus('#import-knapp');
      await side.keyboard.press('Enter');
      await side.clock.runFor(200);
      const valg = await valgene();
      assert.equal(valg.length, 3);
      const rundt = [];
      for (let i = 0; i < valg.length + 1; i += 1) {
        await side.keyboard.press('Tab');
        rundt.push(await iFokus());
      }
      assert.equal(rundt[valg.length], rundt[0], 'Tab comes round to where it began: ' + rundt.join(' '));
      assert.deepEqual([...new Set(rundt)].sort(), [...valg].sort(), 'Tab visits only the question\'s buttons');
      await side.keyboard.press('Shift+Tab');
      assert.equal(await iFokus(), rundt[valg.length - 1]);
      if (lukk === 'Escape') await side.keyboard.press('Escape');
      else {
        for (let i = 0; i < 5 && (await iFokus()) !== 'avbryt'; i += 1) await side.keyboard.press('Tab');
        await side.keyboard.press('Enter');
      }
      assert.equal(await side.isVisible('#dialog'), false, lukk + ' closes the question');
      assert.equal(await iFokus(), 'import-knapp', lukk + ' gives the focus back');
    }
  });

  it('keeps the focus in place when the map screen redraws around it', async () => {
    const side = await demoside(420);
    await tilKartet(side);
    await side.click('#prosjekt-lag summary');
    const iFokus = async () => side.evaluate(() => {
      const e = document.activeElement;
      return (e.getAttribute('aria-label') || e.textContent.trim()) + (e.hasAttribute('aria-pressed') ? ' ' + e.getAttribute('aria-pressed') : '');
    });
    const steg = [
      // [what to press on, what holds the focus after Enter]
      [() => side.getByRole('button', { name: 'Map', exact: true }), 'Map true'],
      [() => side.getByRole('button', { name: 'all off', exact: true }), 'all off'],
      [() => side.getByRole('button', { name: 'Change origin', exact: true }), 'Origin E'],
      [() => side.getByRole('button', { name: 'Use automatic', exact: true }), 'Change origin'],
    ];
    for (const [knapp, ventet] of steg) {
      await knapp().focus();
      await side.keyboard.press('Enter');
      // The placement is checked anew after an origin change, and the row is drawn again when it answers.
      await side.clock.runFor(1500);
      assert.equal((await iFokus()).slice(0, 40), ventet);
    }
    assert.equal(await side.isChecked('#prosjekt-lag input[aria-label="Skarvlin 3D - Bygg"]'), false, 'all off took effect');
  });

  it('moves through the account menu with the arrow keys, and Escape closes it onto its button', async () => {
    const side = await demoside(420);
    await side.click('#login-knapp');
    await side.clock.runFor(4000);
    await paa(side, 'liste');
    const punkt = async () => side.evaluate(() => {
      const m = document.getElementById('konto-meny');
      const valg = [...m.querySelectorAll('[role^="menuitem"]')];
      return { apen: !m.hidden, indeks: valg.indexOf(document.activeElement), antall: valg.length,
        utvidet: document.getElementById('konto-knapp').getAttribute('aria-expanded') };
    });
    await side.focus('#konto-knapp');
    await side.keyboard.press('Enter');
    let p = await punkt();
    assert.deepEqual([p.apen, p.indeks, p.utvidet], [true, 0, 'true']);
    assert.ok(p.antall >= 5, 'two accounts and the links');
    const steg = [['ArrowDown', 1], ['ArrowDown', 2], ['ArrowUp', 1], ['End', p.antall - 1], ['ArrowDown', 0],
      ['ArrowUp', p.antall - 1], ['Home', 0]];
    for (const [tast, ventet] of steg) {
      await side.keyboard.press(tast);
      assert.equal((await punkt()).indeks, ventet, tast);
    }
    await side.keyboard.press('Escape');
    p = await punkt();
    assert.deepEqual([p.apen, p.utvidet], [false, 'false']);
    assert.equal(await side.evaluate(() => document.activeElement.id), 'konto-knapp');
    // From the closed button the up arrow opens onto the last item; choosing
    // the company with Enter closes the menu onto the button.
    await side.keyboard.press('ArrowUp');
    p = await punkt();
    assert.deepEqual([p.apen, p.indeks], [true, p.antall - 1]);
    await side.keyboard.press('Home');
    await side.keyboard.press('ArrowDown');
    await side.keyboard.press('Enter');
    p = await punkt();
    assert.equal(p.apen, false);
    assert.equal(await side.evaluate(() => document.activeElement.id), 'konto-knapp');
    assert.equal(await side.getAttribute('#konto-knapp', 'aria-label'), 'Account: Nordlys Arkitekter, NA');
    // Tab leaves the menu and closes it.
    await side.keyboard.press('Enter');
    assert.equal((await punkt()).apen, true);
    await side.keyboard.press('Tab');
    assert.equal((await punkt()).apen, false);
  });

  it('names every control of the layer tables for what it sets, and the progress bar with its value', async () => {
    const side = await demoside(420);
    await tilKartet(side);
    await side.click('#prosjekt-lag summary');
    const kontroller = [
      ['button', 'Pen for Buildings: Auto'],
      ['button', 'Fill pen for Terrain: Auto'],
      ['combobox', 'Layer for Property boundaries'],
      ['combobox', 'Surface for Buildings'],
      ['combobox', 'Line type for Cadastral numbers'],
      ['combobox', 'Fill type for Trees'],
      ['checkbox', 'Skarvlin 3D - Bygg'],
    ];
    for (const [rolle, navn] of kontroller) {
      assert.equal(await side.getByRole(rolle, { name: navn, exact: true }).count(), 1, rolle + ' ' + navn);
    }
    const navn = await side.evaluate(() => [...document.querySelectorAll(
      '#prosjekt-lag input, #prosjekt-lag select, #prosjekt-lag .chip-knapp')].map((e) => e.getAttribute('aria-label')));
    assert.ok(navn.length >= 30);
    assert.deepEqual(navn.filter((n, i) => !n || navn.indexOf(n) !== i), [], 'each control has a name of its own');
    await side.getByRole('button', { name: 'Change origin', exact: true }).click();
    for (const n of ['Origin E', 'Origin N']) assert.equal(await side.getByRole('textbox', { name: n, exact: true }).count(), 1, n);
    // Choosing a pen renames its chip.
    await side.getByRole('button', { name: 'Pen for Buildings: Auto', exact: true }).click();
    await side.getByRole('button', { name: 'Pen 3 \u00b7 0.18 mm', exact: true }).click();
    assert.equal(await side.getByRole('button', { name: 'Pen for Buildings: 3', exact: true }).count(), 1);
    // By keyboard: the grid takes the focus on the pen in use, and gives it back to its chip.
    const iFokus = async () => side.evaluate(() => document.activeElement.getAttribute('aria-label') || document.activeElement.textContent);
    await side.getByRole('button', { name: 'Pen for Property boundaries: Auto', exact: true }).focus();
    await side.keyboard.press('Enter');
    assert.equal(await iFokus(), 'Auto');
    await side.keyboard.press('Tab');
    assert.match(await iFokus(), /^Pen 1 /);
    await side.keyboard.press('Enter');
    assert.equal(await iFokus(), 'Pen for Property boundaries: 1');
    await side.keyboard.press('Enter');
    assert.match(await iFokus(), /^Pen 1 /);
    await side.keyboard.press('Escape');
    assert.equal(await iFokus(), 'Pen for Property boundaries: 1');
    assert.equal(await side.locator('.pennrutenett:visible').count(), 0);

    await side.click('[data-skjerm="innstillinger"]');
    await side.clock.runFor(800);
    await side.click('#innst-innhold .fold:has(.standard-tabell) summary');
    for (const [rolle, n] of [['combobox', 'Layer for Property'], ['button', 'Pen for Buildings: Auto'],
      ['combobox', 'Fill type for Terrain'], ['combobox', 'Line type for References']]) {
      assert.equal(await side.getByRole(rolle, { name: n, exact: true }).count(), 1, rolle + ' ' + n);
    }

    await side.click('nav.demo-hopp button:text-is("Import")');
    await paa(side, 'import');
    await side.clock.runFor(3000);
    const bar = side.getByRole('progressbar', { name: 'Import progress', exact: true });
    assert.equal(await bar.count(), 1);
    const verdi = Number(await bar.getAttribute('aria-valuenow'));
    assert.ok(verdi > 2 && verdi < 100, 'the bar has moved: ' + verdi);
    assert.equal(await side.textContent('#imp-prosent'), verdi + '%');
  });
});
