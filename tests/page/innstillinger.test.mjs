// The settings object: migration, its written form, the theme payload, when
// it is written back, the debounced save, and settings sets.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { fellesNettleser, aapneSide, aapneMedMotor, frem } from './hjelp.mjs';

const felles = fellesNettleser();

describe('migrerInnstillinger', () => {
  it('turns old and odd values into a valid current object', async () => {
    const side = await aapneSide(felles.nettleser, felles.sidefil);
    const tilfeller = [
      [null, (m) => m.versjon === 5 && m.vis_3d_view && m.telemetri && m.grupper.terreng.pa === true],
      [[1, 2], (m) => m.versjon === 5 && m.komb_mal && Object.keys(m.komb_mal).length === 0],
      [{ versjon: 3, visning_3d: 'av' }, (m) => m.vis_3d_view === false && m.vis_2d_view === true],
      [{ visning_3d: 'paa', visning_2d: 'av' }, (m) => m.vis_3d_view === true && m.vis_2d_view === false],
      [{ opprett_3d_visning: false }, (m) => m.vis_3d_view === false],
      [{ vis_3d_view: true, visning_3d: 'av' }, (m) => m.vis_3d_view === true],
      [{ grupper: { terreng: { lag: 'KART-TERRENG' }, bygg: { lag: '  Mine hus  ' } } },
        (m) => m.grupper.terreng.lag === null && m.grupper.bygg.lag === 'Mine hus'],
      [{ komb_mal: { ' Plan ': '3d', X: 'alle', Y: 'av', '  ': '2d' } }, (m) => JSON.stringify(m.komb_mal) === '{"Plan":"3d","X":"alle"}'],
      [{ grupper: { veg: { penn: 0, fyllpenn: 256 }, vann: { penn: 3.5, fyllpenn: 255 }, bygg: { penn: '7' } } },
        (m) => m.grupper.veg.penn === null && m.grupper.veg.fyllpenn === null && m.grupper.vann.penn === null
          && m.grupper.vann.fyllpenn === 255 && m.grupper.bygg.penn === null],
      [{}, (m) => m.telemetri === true],
      [{ telemetri: false, vis_alle_kontoer: false }, (m) => m.telemetri === false && m.vis_alle_kontoer === false],
      [{ telemetri: 'no' }, (m) => m.telemetri === true],
      [{ pennesett: '   ', profil: { id: 'u' }, ukjent: 1, grupper: { bygg: { pa: false, rart: 1 }, fremmed: {} } },
        (m) => m.pennesett === null && m.profil.id === 'u' && !('ukjent' in m) && m.grupper.bygg.pa === false
          && !('rart' in m.grupper.bygg) && !('fremmed' in m.grupper)],
      [{ profil: 'text' }, (m) => !('profil' in m)],
    ];
    const r = await side.evaluate((inn) => inn.map((x) => migrerInnstillinger(x)), tilfeller.map(([inn]) => inn));
    tilfeller.forEach(([inn, sjekk], i) => assert.ok(sjekk(r[i]), JSON.stringify(inn) + ' -> ' + JSON.stringify(r[i])));
  });

  it('writes its members in the fixed order, "telemetri" directly followed by its value', async () => {
    const side = await aapneSide(felles.nettleser, felles.sidefil);
    const tekst = await side.evaluate(() => JSON.stringify(migrerInnstillinger({ profil: { id: 'u' }, telemetri: false,
      grupper: { bygg: { fylltype: 'F', pa: false } } })));
    assert.deepEqual(Object.keys(JSON.parse(tekst)), ['versjon', 'pennesett', 'vis_3d_view', 'vis_2d_view', 'komb_mal',
      'vis_alle_kontoer', 'telemetri', 'grupper', 'profil']);
    assert.ok(tekst.includes('"telemetri":false,"grupper":'));
    assert.deepEqual(Object.keys(JSON.parse(tekst).grupper), ['terreng', 'bygg', 'veg', 'vann', 'vegetasjon', 'eiendom', 'objekter', 'tekst']);
    assert.ok(tekst.includes('"bygg":{"pa":false,"lag":null,"penn":null,"overflate":null,"linje":null,"fyllpenn":null,"fylltype":"F"}'));
  });
});

describe('tilTemaInnstillinger', () => {
  it('gives one row per theme with only the members a group sets', async () => {
    const side = await aapneSide(felles.nettleser, felles.sidefil);
    const r = await side.evaluate(() => {
      const inn = migrerInnstillinger({ vis_2d_view: false, komb_mal: { Plan: '3d' },
        grupper: { terreng: { pa: false, penn: 5 }, eiendom: { lag: 'Tomt', linje: 'Dashed', overflate: 'Ignored?' } } });
      return tilTemaInnstillinger(inn);
    });
    assert.deepEqual(r.tema.terreng, { pa: false, penn: 5 });
    assert.deepEqual(r.tema.hoydekurve, { pa: false, penn: 5 });
    assert.deepEqual(r.tema.karttekstur, { pa: false, penn: 5 });
    assert.deepEqual(r.tema.eiendom_tekst, { pa: true, lag: 'Tomt', overflate: 'Ignored?', linje: 'Dashed' });
    assert.deepEqual(r.tema.bygg, { pa: true });
    assert.equal(Object.keys(r.tema).length, 12);
    assert.deepEqual([r.vis_3d_view, r.vis_2d_view, r.opprett_3d_visning, r.komb_mal], [true, false, true, { Plan: '3d' }]);
  });
});

// A page whose settings file holds `arg.fil` (a text, or null for none).
function medFil(arg) {
  let lister = 0;
  const sett = (p) => ((p.handling === 'liste' && arg.holdForsteListe && (lister += 1) === 1)
    || (p.handling === 'oppdater' && arg.holdOppdater) ? null
    : p.handling === 'liste' ? { type: 'sett', sett: arg.sett }
    : p.handling === 'lagre' ? { type: 'sett', sett: { id: 'ny', navn: p.data.navn, innhold: p.data.innhold, skjema_versjon: 5, revisjon: 1 } }
      : p.handling === 'oppdater' ? { type: 'sett', sett: { ...arg.sett.find((x) => x.id === p.id), revisjon: p.data.revisjon + 1 } }
        : { type: 'sett', handling: 'slett', id: p.id });
  window.testverktoy.lagMotor({ pakker: { type: 'pakker', pakker: [] }, sett: arg.sett ? sett : null,
    versjon: { type: 'versjon', installert: '0.10.1', nyeste: true } }, {
    hentLagretNokkel: arg.nokkel || '',
    hentInnstillinger: arg.fil === null ? '' : arg.fil,
    hentAttributter: JSON.stringify(arg.attributter || {}),
    lagreInnstillinger: arg.lagreSvar || 'ok',
  });
}
const lagringer = (s) => s.evaluate(() => window.skarvlinVert.kall.filter((k) => k.navn === 'lagreInnstillinger').map((k) => JSON.parse(k.args[0])));

describe('reading and saving', () => {
  it('writes back a missing, unreadable or older file once, and leaves a current or newer one alone', async () => {
    const tilfeller = [
      [null, 1, 5],
      ['{broken', 1, 5],
      ['[1,2]', 1, 5],
      [JSON.stringify({ versjon: 3, visning_3d: 'av' }), 1, 5],
      [JSON.stringify({ versjon: 5, telemetri: false }), 0, null],
      [JSON.stringify({ versjon: 9, telemetri: false, nytt: 1 }), 0, null],
    ];
    for (const [fil, antall, versjon] of tilfeller) {
      const s = await aapneMedMotor(felles.nettleser, felles.sidefil, medFil, { fil });
      await frem(s, 50);
      await s.click('#lokal-knapp');
      await frem(s, 600);
      const lagret = await lagringer(s);
      assert.equal(lagret.length, antall, String(fil));
      if (versjon) assert.equal(lagret[0].versjon, versjon);
      if (fil && fil.includes('visning_3d')) assert.equal(lagret[0].vis_3d_view, false);
    }
  });

  it('keeps a newer file in memory and never writes it back as the older version', async () => {
    const s = await aapneMedMotor(felles.nettleser, felles.sidefil, medFil, { fil: JSON.stringify({ versjon: 9, telemetri: false, vis_2d_view: false }) });
    await frem(s, 50);
    await s.click('#lokal-knapp');
    await frem(s, 300);
    await s.click('[data-skjerm="innstillinger"]');
    assert.equal(await s.isChecked('#innst-2d'), false, 'the newer file is used as it reads');
    await s.click('#innst-3d + .bryter-spor');
    await frem(s, 1000);
    assert.deepEqual(await lagringer(s), []);
    assert.match(await s.textContent('#innst-lagrestatus'), /newer Skarvlin/);
  });

  it('never saves before the file was read, and sends one save for three quick changes', async () => {
    const s = await aapneMedMotor(felles.nettleser, felles.sidefil, () => {
      window.testverktoy.lagMotor({ pakker: { type: 'pakker', pakker: [] } }, {
        hentInnstillinger: () => new Promise((r) => { window.lesFil = () => r('{"versjon":5,"telemetri":false}'); }),
        hentAttributter: '{}',
      });
    });
    await frem(s, 50);
    await s.click('#lokal-knapp');
    await frem(s, 50);
    await s.evaluate(() => { lagreInnstillinger(true); lagreInnstillinger(true); });
    await frem(s, 1000);
    assert.deepEqual(await lagringer(s), [], 'nothing is sent before the read');
    await s.evaluate(() => window.lesFil());
    await frem(s, 400);
    const etterLesing = await lagringer(s);
    assert.equal(etterLesing.length, 1, 'the held change is saved once the file was read');
    assert.equal(etterLesing[0].telemetri, false, 'with what the file said');
    await s.click('[data-skjerm="innstillinger"]');
    for (const id of ['#innst-3d', '#innst-2d', '#innst-3d']) {
      await s.click(id + ' + .bryter-spor');
      await frem(s, 100);
    }
    assert.equal(await s.textContent('#innst-lagrestatus'), 'saving…');
    await frem(s, 360);
    const alle = await lagringer(s);
    assert.equal(alle.length, 2, 'three changes within 350 ms send one save');
    assert.equal(alle[1].vis_2d_view, false);
    assert.equal(alle[1].vis_3d_view, true);
    assert.equal(await s.textContent('#innst-lagrestatus'), 'saved');
    await frem(s, 1600);
    assert.equal(await s.textContent('#innst-lagrestatus'), '');
  });

  it('shows "couldn\'t save" when the add-on refuses, and keeps the change', async () => {
    const s = await aapneMedMotor(felles.nettleser, felles.sidefil, medFil, { fil: '{"versjon":5}', lagreSvar: 'feil: disk full' });
    await frem(s, 50);
    await s.click('#lokal-knapp');
    await frem(s, 300);
    await s.click('[data-skjerm="innstillinger"]');
    await s.click('#innst-telemetri + .bryter-spor');
    await frem(s, 400);
    assert.equal(await s.textContent('#innst-lagrestatus'), "couldn't save · change a setting to try again");
    assert.equal(await s.evaluate(() => skarvlinSide.innst.telemetri), false);
    // The status stands beside the switch that was changed, not at the end of the screen.
    assert.equal(await s.evaluate(() => {
      const status = document.getElementById('innst-lagrestatus');
      const foran = status.previousElementSibling;
      return Boolean(foran && (foran.id === 'innst-telemetri' || foran.querySelector('#innst-telemetri')));
    }), true);
  });
});

describe('settings sets', () => {
  const profil = { id: 'u1', epost: 'k@x', navn: 'K', orgs: [] };
  const sett = [
    { id: 's1', navn: 'Office', skjema_versjon: 5, revisjon: 4,
      innhold: { versjon: 5, telemetri: false, vis_2d_view: false, profil: { id: 'someone' }, pennesett: 'Missing pens',
        grupper: { bygg: { overflate: 'Brick', linje: 'Solid Line' }, veg: { fylltype: 'Hatch' } } } },
    { id: 's2', navn: 'Future', skjema_versjon: 999, revisjon: 1, innhold: { versjon: 9, vis_3d_view: false } },
  ];
  const attributter = { overflater: ['Generic'], linjetyper: ['Solid Line'], fyllmonstre: { Solid: [255, 255, 255, 255, 255, 255, 255, 255] },
    pennesett: [{ navn: 'Office pens', penner: [] }] };

  async function settSide() {
    const s = await aapneMedMotor(felles.nettleser, felles.sidefil, medFil, {
      nokkel: 'a.b.c', fil: JSON.stringify({ versjon: 5, telemetri: true, profil }), sett, attributter,
    });
    await frem(s, 400);
    await s.click('[data-skjerm="innstillinger"]');
    return s;
  }

  it('sends one update for two clicks on "Save changes", with the button disabled while it is out', async () => {
    const s = await aapneMedMotor(felles.nettleser, felles.sidefil, medFil, {
      nokkel: 'a.b.c', fil: JSON.stringify({ versjon: 5, telemetri: true, profil }), sett, attributter, holdOppdater: true,
    });
    await frem(s, 400);
    await s.click('[data-skjerm="innstillinger"]');
    await s.selectOption('#sett-velger', 's1');
    await frem(s, 400);
    await s.click('#innst-3d + .bryter-spor');
    await s.click('#sett-lagre');
    await frem(s, 10);
    assert.equal(await s.isDisabled('#sett-lagre'), true);
    await s.click('#sett-lagre', { force: true });
    await frem(s, 10);
    const oppdateringer = () => s.evaluate(() => window.motor.sendt.filter((k) => k.command === 'sett' && k.payload.handling === 'oppdater').length);
    assert.equal(await oppdateringer(), 1);
    await s.evaluate((ny) => window.motor.svar('sett', { type: 'sett', handling: 'oppdater', sett: ny }), { ...sett[0], revisjon: 5 });
    await frem(s, 50);
    assert.equal(await s.textContent('#sett-status'), 'Using “Office” from your account.');
  });

  it('asks for the sets again when a project change right after start rejected the first request', async () => {
    const s = await aapneMedMotor(felles.nettleser, felles.sidefil, medFil, {
      nokkel: 'a.b.c', fil: JSON.stringify({ versjon: 5, telemetri: true, profil }), sett, attributter, holdForsteListe: true,
    });
    await frem(s, 200);
    await s.evaluate(() => window.taHendelse({ type: 'prosjekt' }));
    await frem(s, 400);
    await s.click('[data-skjerm="innstillinger"]');
    assert.equal(await s.isVisible('#sett-velger'), true, 'the sets row is shown');
    const lister = await s.evaluate(() => window.motor.sendt.filter((k) => k.command === 'sett' && k.payload.handling === 'liste').length);
    assert.equal(lister, 2);
  });

  it('resets to the defaults but keeps the usage-data choice and the profile', async () => {
    const s = await aapneMedMotor(felles.nettleser, felles.sidefil, medFil, {
      nokkel: 'a.b.c', fil: JSON.stringify({ versjon: 5, telemetri: false, vis_3d_view: false, profil }), sett, attributter,
    });
    await frem(s, 400);
    await s.click('[data-skjerm="innstillinger"]');
    await s.click('details:has(#innst-nullstill) > summary');
    await s.click('#innst-nullstill');
    await s.click('#innst-nullstill');
    await frem(s, 400);
    const lagret = (await lagringer(s)).at(-1);
    assert.equal(lagret.telemetri, false);
    assert.equal(lagret.vis_3d_view, true);
    assert.deepEqual(lagret.profil, profil);
  });

  it('applies a set without its usage-data switch or profile, and lists what the template lacks', async () => {
    const s = await settSide();
    assert.equal(await s.textContent('#sett-status'), 'Saved on this computer. Save as a set to use them on any machine.');
    await s.selectOption('#sett-velger', 's1');
    await frem(s, 400);
    const r = await s.evaluate(() => ({ telemetri: skarvlinSide.innst.telemetri, profil: skarvlinSide.innst.profil.id,
      vis2d: skarvlinSide.innst.vis_2d_view }));
    assert.deepEqual(r, { telemetri: true, profil: 'u1', vis2d: false });
    assert.equal(await s.textContent('#sett-status'), 'Using “Office” from your account.');
    const mangler = await s.locator('#sett-mangler').innerText();
    assert.match(mangler, /^3 items aren't in your Archicad template\. Skarvlin's own defaults are used for those, and the import runs as normal\./);
    assert.match(mangler, /Pen set “Missing pens”/);
    assert.match(mangler, /Surface “Brick” \(Buildings\)/);
    assert.match(mangler, /Fill “Hatch” \(Roads\)/);
    assert.doesNotMatch(mangler, /Line type/);
    const lagret = (await lagringer(s)).at(-1);
    assert.equal(lagret.telemetri, true);
    // A change marks the set, and "Save changes" sends neither profile nor switch.
    await s.click('#innst-3d + .bryter-spor');
    assert.equal(await s.textContent('#sett-status'), 'Unsaved changes to “Office”.');
    await s.click('#sett-lagre');
    await frem(s, 50);
    const oppdrag = await s.evaluate(() => window.motor.sendt.filter((k) => k.command === 'sett').at(-1).payload);
    assert.equal(oppdrag.handling, 'oppdater');
    assert.equal(oppdrag.id, 's1');
    assert.equal(oppdrag.data.revisjon, 4);
    assert.ok(!('profil' in oppdrag.data.innhold) && !('telemetri' in oppdrag.data.innhold), JSON.stringify(oppdrag.data.innhold));
  });

  it('refuses a set saved by a newer schema and leaves the settings untouched', async () => {
    const s = await settSide();
    const foer = await s.evaluate(() => JSON.stringify(skarvlinSide.innst));
    await s.selectOption('#sett-velger', 's2');
    await frem(s, 400);
    assert.equal(await s.textContent('#sett-status'), '“Future” was saved by a newer version of Skarvlin. Update the add-on to use it.');
    assert.equal(await s.evaluate(() => JSON.stringify(skarvlinSide.innst)), foer);
  });

  it('saves the settings as a new set without profile or switch, and deletes a set after asking', async () => {
    const s = await settSide();
    await s.click('#sett-lagre-som');
    await s.press('#sett-navn-felt', 'Enter');
    assert.equal(await s.evaluate(() => document.activeElement.id), 'sett-navn-felt', 'an empty name keeps the focus');
    await s.fill('#sett-navn-felt', 'Mine');
    await s.press('#sett-navn-felt', 'Enter');
    await frem(s, 50);
    const lagre = await s.evaluate(() => window.motor.sendt.filter((k) => k.command === 'sett').at(-1).payload);
    assert.equal(lagre.handling, 'lagre');
    assert.equal(lagre.data.navn, 'Mine');
    assert.ok(!('profil' in lagre.data.innhold) && !('telemetri' in lagre.data.innhold));
    assert.equal(await s.textContent('#sett-status'), 'Using “Mine” from your account.', 'the new set is active');

    await s.selectOption('#sett-velger', 's1');
    await frem(s, 50);
    await s.click('#sett-slett');
    assert.match(await s.textContent('#dialog'), /^Delete “Office” from your account\?/);
    const foer = await s.evaluate(() => JSON.stringify(skarvlinSide.innst));
    await s.click('#dialog [data-valg="ja"]');
    await frem(s, 50);
    assert.equal(await s.textContent('#sett-status'), '“Office” was deleted. Your settings are unchanged.');
    assert.equal(await s.evaluate(() => JSON.stringify(skarvlinSide.innst)), foer);
    assert.deepEqual(await s.locator('#sett-velger option').allTextContents(), ['Local settings (this computer)', 'Mine', 'Future']);
  });
});

describe('foretrukketFylltype', () => {
  it('prefers a solid "foreground", then "solid fill", then the first solid fill, then names among all fills', async () => {
    const hel = [255, 255, 255, 255, 255, 255, 255, 255];
    const tom = [0, 0, 0, 0, 0, 0, 0, 0];
    const tilfeller = [
      [{ dekkfyll: ['A', 'Foreground', 'Solid Fill'], fyllmonstre: { A: hel, Foreground: hel, 'Solid Fill': hel } }, 'Foreground'],
      [{ dekkfyll: ['A', 'Foreground', 'Solid Fill'], fyllmonstre: { A: hel, Foreground: tom, 'Solid Fill': hel } }, 'Solid Fill'],
      [{ dekkfyll: ['B', 'A'], fyllmonstre: { B: tom, A: hel } }, 'A'],
      [{ dekkfyll: ['B', 'FOREGROUND'], fyllmonstre: { B: tom, FOREGROUND: tom } }, 'FOREGROUND'],
      [{ dekkfyll: ['B'], fyllmonstre: { B: tom } }, null],
      [null, null],
    ];
    const s = await aapneSide(felles.nettleser, felles.sidefil);
    const r = await s.evaluate((t) => t.map((kat) => { skarvlinSide.attributter = kat; return foretrukketFylltype(); }),
      tilfeller.map(([k]) => k));
    assert.deepEqual(r, tilfeller.map(([, f]) => f));
  });
});
