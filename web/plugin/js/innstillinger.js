// The settings object the page keeps in "innstillinger.json" (the add-on
// stores the text as sent and reads only "telemetri"), its migration from
// older versions, the settings screen, and named settings sets on the
// user's account.
'use strict';

const INNST_VERSJON = 5;

// Content groups in their fixed order: id, name, themes with their default
// layers, main layer, and whether the group has 3D content.
const GRUPPER = Object.freeze([
  { id: 'terreng', navn: 'Terrain', tema: [['terreng', 'KART-TERRENG'], ['hoydekurve', 'KART-TERRENG-HOYDEKURVE-1M'], ['karttekstur', '']], hovedlag: 'KART-TERRENG', d3: true },
  { id: 'bygg', navn: 'Buildings', tema: [['bygg', 'KART-BYGG-KONTEKST']], hovedlag: 'KART-BYGG-KONTEKST', d3: true },
  { id: 'veg', navn: 'Roads', tema: [['veg', 'KART-VEG-KJOREBANE'], ['kjorebane_anslag', 'KART-VEG-KJOREBANE-ANSLAG']], hovedlag: 'KART-VEG-KJOREBANE', d3: true },
  { id: 'vann', navn: 'Water', tema: [['vann_flate', 'KART-VANN-INNSJO']], hovedlag: 'KART-VANN-INNSJO', d3: true },
  { id: 'vegetasjon', navn: 'Vegetation', tema: [['trer', 'KART-VEGETASJON-TRE']], hovedlag: 'KART-VEGETASJON-TRE', d3: true },
  { id: 'eiendom', navn: 'Property', tema: [['eiendom_grense', 'KART-EIENDOM-GRENSE'], ['eiendom_tekst', 'KART-EIENDOM-TEKST']], hovedlag: 'KART-EIENDOM-GRENSE', d3: false },
  { id: 'objekter', navn: 'Objects', tema: [['objekter', 'KART-OBJEKT']], hovedlag: 'KART-OBJEKT', d3: false },
  { id: 'tekst', navn: 'References', tema: [['rutenett', 'KART-RUTENETT']], hovedlag: 'KART-RUTENETT', d3: false },
]);

const GRUPPEFELT = ['pa', 'lag', 'penn', 'overflate', 'linje', 'fyllpenn', 'fylltype'];

const normTekst = (v) => (typeof v === 'string' && v.trim() !== '' ? v.trim() : null);
const normPenn = (v) => (Number.isInteger(v) && v >= 1 && v <= 255 ? v : null);
const erObjekt_ = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);

function standardGruppe() {
  return { pa: true, lag: null, penn: null, overflate: null, linje: null, fyllpenn: null, fylltype: null };
}

function STANDARD_INNSTILLINGER() {
  const grupper = {};
  for (const g of GRUPPER) grupper[g.id] = standardGruppe();
  return { versjon: INNST_VERSJON, pennesett: null, vis_3d_view: true, vis_2d_view: true, komb_mal: {},
    vis_alle_kontoer: true, telemetri: true, grupper };
}

/** Any stored value to a valid current settings object, members in their written order. */
function migrerInnstillinger(inn) {
  if (!erObjekt_(inn)) return STANDARD_INNSTILLINGER();
  const komb = {};
  if (erObjekt_(inn.komb_mal)) {
    for (const [navn, v] of Object.entries(inn.komb_mal)) {
      if (navn.trim() !== '' && (v === '2d' || v === '3d' || v === 'alle')) komb[navn.trim()] = v;
    }
  }
  let vis3d;
  if (typeof inn.vis_3d_view === 'boolean') vis3d = inn.vis_3d_view;
  else if (inn.visning_3d !== undefined) vis3d = inn.visning_3d !== 'av';
  else vis3d = inn.opprett_3d_visning !== false;
  let vis2d;
  if (typeof inn.vis_2d_view === 'boolean') vis2d = inn.vis_2d_view;
  else if (inn.visning_2d !== undefined) vis2d = inn.visning_2d !== 'av';
  else vis2d = true;
  const grupper = {};
  const lagrede = erObjekt_(inn.grupper) ? inn.grupper : {};
  for (const g of GRUPPER) {
    const s = erObjekt_(lagrede[g.id]) ? lagrede[g.id] : {};
    const lag = normTekst(s.lag);
    grupper[g.id] = {
      pa: s.pa !== false,
      lag: lag === g.hovedlag ? null : lag,
      penn: normPenn(s.penn),
      overflate: normTekst(s.overflate),
      linje: normTekst(s.linje),
      fyllpenn: normPenn(s.fyllpenn),
      fylltype: normTekst(s.fylltype),
    };
  }
  const ut = {
    versjon: INNST_VERSJON,
    pennesett: normTekst(inn.pennesett),
    vis_3d_view: vis3d,
    vis_2d_view: vis2d,
    komb_mal: komb,
    vis_alle_kontoer: inn.vis_alle_kontoer !== false,
    telemetri: inn.telemetri !== false,
    grupper,
  };
  if (erObjekt_(inn.profil)) ut.profil = inn.profil;
  return ut;
}

/** The theme part of the import payload. */
function tilTemaInnstillinger(inn) {
  const s = erObjekt_(inn) ? inn : {};
  const grupper = erObjekt_(s.grupper) ? s.grupper : {};
  const tema = {};
  for (const g of GRUPPER) {
    const gr = grupper[g.id];
    if (!erObjekt_(gr)) continue;
    for (const [temaId, standardLag] of g.tema) {
      const rad = { pa: gr.pa !== false };
      const lag = normTekst(gr.lag);
      if (lag !== null && lag !== g.hovedlag && lag !== standardLag) rad.lag = lag;
      if (normPenn(gr.penn) !== null) rad.penn = Number(gr.penn);
      if (normTekst(gr.overflate) !== null) rad.overflate = gr.overflate;
      if (normTekst(gr.linje) !== null) rad.linje = gr.linje;
      if (normPenn(gr.fyllpenn) !== null) rad.fyllpenn = Number(gr.fyllpenn);
      if (normTekst(gr.fylltype) !== null) rad.fylltype = gr.fylltype;
      tema[temaId] = rad;
    }
  }
  const vis3d = s.vis_3d_view !== false;
  return { tema, vis_3d_view: vis3d, vis_2d_view: s.vis_2d_view !== false,
    komb_mal: erObjekt_(s.komb_mal) ? s.komb_mal : {}, opprett_3d_visning: vis3d };
}

// ---- Reading and saving -----------------------------------------------------

const innstTilstand = {
  lest: false,
  nyere: false,
  lesing: null,
  timer: null,
  ventendeLagring: false,
};

/** The stored settings file as an object, or null. */
async function lesLagretFil() {
  const v = await stilleLes(() => bro().hentInnstillinger());
  return erObjekt_(v) ? v : null;
}

/** Reads, migrates and, by its rule, writes the settings back once. */
function lesInnstillingerVedStart() {
  innstTilstand.lesing = (async () => {
    const lagret = await lesLagretFil();
    const innst = migrerInnstillinger(lagret);
    side.innst = innst;
    // A file written by a newer page is used as it reads here, and never
    // written back as the older version.
    innstTilstand.nyere = lagret !== null && typeof lagret.versjon === 'number' && lagret.versjon > INNST_VERSJON;
    innstTilstand.lest = true;
    if (!innstTilstand.nyere && (lagret === null || lagret.versjon !== INNST_VERSJON)) {
      try {
        await bro().lagreInnstillinger(innst);
      } catch (feil) {
        console.warn('[skarvlin] innstillinger:', feil && feil.message);
      }
    }
    if (innstTilstand.ventendeLagring) {
      innstTilstand.ventendeLagring = false;
      lagreInnstillinger();
    }
  })().catch(() => {
    side.innst = STANDARD_INNSTILLINGER();
    innstTilstand.lest = true;
  });
  return innstTilstand.lesing;
}

function avvikerFraStandard(innst) {
  if (innst.pennesett !== null) return true;
  return GRUPPER.some((g) => {
    const gr = innst.grupper[g.id];
    return GRUPPEFELT.some((f) => (f === 'pa' ? gr.pa !== true : gr[f] !== null));
  });
}

function settLagreStatus(tekst) {
  const e = document.getElementById('innst-lagrestatus');
  if (e) e.textContent = tekst;
}

/**
 * Puts the save status beside the control the user just changed, so that
 * "saving…", "saved" or a failure stands where the user looks.
 */
function flyttLagreStatus() {
  const e = document.getElementById('innst-lagrestatus');
  const rot = document.getElementById('innst-innhold');
  const kontroll = document.activeElement;
  if (!e || !rot || !kontroll || kontroll === e || !rot.contains(kontroll)) return;
  const rad = kontroll.closest('table') || kontroll.closest('.rad, label, li') || kontroll;
  if (rad.nextElementSibling !== e) rad.after(e);
}

/** The debounced save: one send 350 ms after the last change. */
function lagreInnstillinger(brukerEndring) {
  if (!side.innst) side.innst = STANDARD_INNSTILLINGER();
  const hint = document.getElementById('standard-hint');
  if (hint) hint.textContent = avvikerFraStandard(side.innst) ? 'Office standard set' : 'Skarvlin automatic';
  if (brukerEndring && settTilstand.aktiv) {
    settTilstand.endret = true;
    tegnSettRad();
  }
  if (!innstTilstand.lest) {
    // Never save before the stored settings were read.
    innstTilstand.ventendeLagring = true;
    return;
  }
  if (innstTilstand.nyere) {
    settLagreStatus('not saved: a newer Skarvlin wrote these settings');
    return;
  }
  if (brukerEndring) flyttLagreStatus();
  settLagreStatus('saving…');
  clearTimeout(innstTilstand.timer);
  innstTilstand.timer = setTimeout(async () => {
    innstTilstand.timer = null;
    try {
      await bro().lagreInnstillinger(side.innst);
      settLagreStatus('saved');
      clearTimeout(innstTilstand.statusTimer);
      innstTilstand.statusTimer = setTimeout(() => settLagreStatus(''), 1500);
    } catch (feil) {
      console.warn('[skarvlin] innstillinger:', feil && feil.message);
      settLagreStatus("couldn't save \u00b7 change a setting to try again");
    }
  }, 350);
}

async function lagreProfil(profil) {
  if (innstTilstand.lesing) await innstTilstand.lesing;
  if (!innstTilstand.lest || !side.innst) return;
  side.innst.profil = profil;
  lagreInnstillinger(false);
}

async function glemProfil() {
  if (innstTilstand.lesing) await innstTilstand.lesing;
  if (!innstTilstand.lest || !side.innst || !('profil' in side.innst)) return;
  delete side.innst.profil;
  lagreInnstillinger(false);
}

// ---- The attribute catalogue ---------------------------------------------------

async function lastAttributter() {
  if (side.attributter) return;
  hev('attributtlesing');
  const gyldig = ta('prosjekt', 'attributtlesing');
  let kat = null;
  try {
    kat = await bro().hentAttributter();
  } catch (feil) {
    console.warn('[skarvlin] attributter:', feil && feil.message);
    kat = null;
  }
  if (gyldig()) side.attributter = erObjekt_(kat) ? kat : null;
}

const navneliste = (kat, felt) => (kat && Array.isArray(kat[felt]) ? kat[felt].filter((x) => typeof x === 'string') : []);

function pennesett(kat) {
  if (!kat) return [];
  if (Array.isArray(kat.pennesett) && kat.pennesett.length > 0) {
    return kat.pennesett.filter((s) => erObjekt_(s) && typeof s.navn === 'string');
  }
  return Array.isArray(kat.penner) ? [{ navn: 'Aktivt pennesett', aktiv: true, penner: kat.penner }] : [];
}

function forhandsvisSett(kat, navn) {
  const sett = pennesett(kat);
  return sett.find((s) => s.navn === navn) || sett.find((s) => s.aktiv === true) || sett[0] || null;
}

function pennInfo(sett, nr) {
  const p = sett && Array.isArray(sett.penner) ? sett.penner.find((x) => erObjekt_(x) && x.i === nr) : null;
  if (!p) return null;
  const k = (v) => Math.max(0, Math.min(255, Number(v) || 0));
  return { farge: `rgb(${k(p.r)}, ${k(p.g)}, ${k(p.b)})`, bredde: typeof p.w === 'number' ? p.w : null };
}

function foretrukketFylltype() {
  const kat = side.attributter;
  const fyll = navneliste(kat, 'dekkfyll');
  if (fyll.length === 0) return null;
  const monstre = kat && erObjekt_(kat.fyllmonstre) ? kat.fyllmonstre : {};
  const hel = fyll.filter((n) => Array.isArray(monstre[n]) && monstre[n].length === 8 && monstre[n].every((b) => b === 255));
  const finn = (liste) => liste.find((n) => n.toLowerCase() === 'foreground')
    || liste.find((n) => n.toLowerCase() === 'solid fill');
  if (hel.length > 0) return finn(hel) || hel[0];
  return finn(fyll) || null;
}

function autoOverflate(gruppeId, lagnavn) {
  switch (gruppeId) {
    case 'terreng': return { navn: ['Skarvlin Karttekstur', 'Skarvlin - Jord'], tekst: 'Karttekstur + Jord' };
    case 'bygg': return { navn: ['Skarvlin - Takflate', 'Skarvlin - Hvit'], tekst: 'Takflate + Hvit' };
    case 'veg': {
      const n = /FORTAU|GANGSYKKEL/.test(String(lagnavn || '').toUpperCase()) ? 'Skarvlin - Asfalt lys' : 'Skarvlin - Asfalt';
      return { navn: [n], tekst: n.replace('Skarvlin - ', '') };
    }
    case 'vann': return { navn: ['Skarvlin - Vann'], tekst: 'Vann' };
    case 'vegetasjon': return { navn: ['Skarvlin - Bark', 'Skarvlin - L\u00f8v'], tekst: 'Bark + L\u00f8v' };
    default: return { navn: [], tekst: 'Skarvlin automatic' };
  }
}

// ---- Pickers -------------------------------------------------------------------

let feltTeller = 0;

/** A layer field: free text with the project's layers as suggestions; `etikett` names what it sets. */
function lagvelger(verdi, vedValg, etikett) {
  const kat = side.attributter;
  const lagListe = navneliste(kat, 'lag').map((n) => (/^[\u0000-\u001f\u007f\ufffd]*$/.test(n) ? 'Archicad Layer' : n));
  const navn = ['Archicad Layer', ...lagListe.filter((n) => n !== 'Archicad Layer')];
  feltTeller += 1;
  const listeId = 'lagforslag-' + feltTeller;
  const liste = lag('datalist', { id: listeId }, [...new Set(navn)].map((n) => lag('option', { verdi: n })));
  const status = lag('span', { klasse: 'lagstatus mono' });
  const felt = lag('input', { type: 'text', klasse: 'felt', list: listeId, verdi: verdi || '', placeholder: 'Default',
    'aria-label': etikett, spellcheck: 'false' });
  const oppdater = () => {
    const v = felt.value.trim();
    status.textContent = v === '' ? 'DEFAULT' : navn.includes(v) ? 'IN FILE' : 'NEW';
  };
  felt.addEventListener('input', oppdater);
  felt.addEventListener('change', () => vedValg(normTekst(felt.value)));
  oppdater();
  return lag('span', { klasse: 'lagvelger' }, felt, liste, status);
}

/** A pen chip with a grid of pens 1 to 255 and "Auto"; `etikett` names what it sets ("Pen for Buildings"). */
function pennvelger(verdi, vedValg, etikett) {
  const sett = forhandsvisSett(side.attributter, side.innst && side.innst.pennesett);
  const prikk = (nr) => {
    const info = nr === null ? null : pennInfo(sett, nr);
    const p = lag('span', { klasse: 'pennprikk' });
    if (info) p.style.background = info.farge;
    return p;
  };
  const knapp = lag('button', { type: 'button', klasse: 'chip-knapp', 'aria-haspopup': 'true' });
  let gjeldende = verdi;
  const nrKnapp = (nr) => (nr === null ? null : rutenett.querySelector('[data-penn="' + nr + '"]'));
  const tegnKnapp = (nr) => {
    gjeldende = nr;
    const tekst = nr === null ? 'Auto' : String(nr);
    tom(knapp).append(prikk(nr), lag('span', { klasse: 'mono', tekst }));
    knapp.setAttribute('aria-label', etikett + ': ' + tekst);
  };
  tegnKnapp(verdi);
  const rutenett = lag('div', { klasse: 'pennrutenett', hidden: true, role: 'group', 'aria-label': etikett });
  const velg = (nr) => {
    tegnKnapp(nr);
    lukkPennrutenett();
    vedValg(nr);
  };
  rutenett.append(lag('button', { type: 'button', klasse: 'penn-auto', tekst: 'Auto', vedKlikk: () => velg(null) }));
  const hjem = lag('span', { klasse: 'pennvelger' }, knapp);
  rutenett.hjem = hjem;
  for (let nr = 1; nr <= 255; nr += 1) {
    const info = pennInfo(sett, nr);
    let tittel = 'Pen ' + nr;
    if (info && info.bredde !== null) tittel += ' \u00b7 ' + info.bredde.toFixed(2) + ' mm';
    const b = lag('button', { type: 'button', klasse: 'penn', title: tittel, 'aria-label': tittel, 'data-penn': nr,
      vedKlikk: () => velg(nr) });
    if (info) b.style.background = info.farge;
    rutenett.append(b);
  }
  knapp.addEventListener('click', () => {
    const varLukket = rutenett.hidden;
    lukkPennrutenett();
    if (!varLukket) return;
    // Placed on the page itself, so that a scrolling table does not clip it.
    const r = knapp.getBoundingClientRect();
    const hoyde = 330;
    const under = r.bottom + 4 + hoyde <= window.innerHeight;
    rutenett.style.left = Math.max(4, Math.min(r.left, window.innerWidth - 268)) + window.scrollX + 'px';
    rutenett.style.top = Math.max(4, under ? r.bottom + 4 : r.top - 4 - hoyde) + window.scrollY + 'px';
    document.body.appendChild(rutenett);
    rutenett.hidden = false;
    // The grid sits at the end of the page; the focus goes with it, onto the pen in use.
    (nrKnapp(gjeldende) || rutenett.firstChild).focus();
  });
  hjem.append(rutenett);
  return hjem;
}

/** Closes the open pen grid; it goes back beside its chip, and a focus inside it goes back to the chip. */
function lukkPennrutenett() {
  for (const g of document.querySelectorAll('body > .pennrutenett')) {
    const hadteFokus = g.contains(document.activeElement);
    g.hidden = true;
    if (g.hjem && g.hjem.isConnected) {
      g.hjem.appendChild(g);
      if (hadteFokus) g.hjem.querySelector('.chip-knapp').focus();
    } else g.remove();
  }
}

/** A chooser of catalogue names with its automatic text first. */
function navnevelger(felt, verdi, autoTekst, vedValg, etikett) {
  const navn = navneliste(side.attributter, felt);
  const valg = lag('select', { klasse: 'felt', 'aria-label': etikett });
  valg.append(lag('option', { verdi: '', tekst: autoTekst }));
  const alle = verdi && !navn.includes(verdi) ? [verdi, ...navn] : navn;
  for (const n of alle) valg.append(lag('option', { verdi: n, tekst: n }));
  valg.value = verdi || '';
  valg.addEventListener('change', () => vedValg(normTekst(valg.value)));
  return valg;
}

// ---- The settings screen ---------------------------------------------------------

function bryter(etikett, verdi, vedEndring, id) {
  const boks = lag('input', { type: 'checkbox', role: 'switch', avkrysset: verdi, id });
  boks.addEventListener('change', () => vedEndring(boks.checked));
  return lag('label', { klasse: 'bryter' }, boks, lag('span', { klasse: 'bryter-spor', 'aria-hidden': 'true' }),
    lag('span', { klasse: 'bryter-tekst', tekst: etikett }));
}

function fold(tittel, hint, innhold, hintId) {
  return lag('details', { klasse: 'fold' }, lag('summary', {}, lag('span', { klasse: 'fold-tittel', tekst: tittel }),
    lag('span', { klasse: 'fold-hint', id: hintId, tekst: hint })), lag('div', { klasse: 'fold-innhold' }, innhold));
}

const kombSortering = new Intl.Collator('nb', { numeric: true, sensitivity: 'base' });

function byggInnstillinger() {
  const rot = document.getElementById('innst-innhold');
  if (!rot) return;
  lukkPennrutenett();
  if (!side.innst) side.innst = STANDARD_INNSTILLINGER();
  const innst = side.innst;
  tom(rot);
  rot.append(settRad());

  rot.append(lag('h2', { klasse: 'innst-tittel', tekst: 'Map library' }),
    bryter('Show maps from all available accounts', innst.vis_alle_kontoer, (v) => {
      innst.vis_alle_kontoer = v;
      lagreInnstillinger(true);
      tegnPakker();
    }, 'innst-alle-kontoer'));

  const kombinasjoner = [...new Set(navneliste(side.attributter, 'lagkombinasjoner').map((n) => n.trim()).filter(Boolean))]
    .sort((a, b) => kombSortering.compare(a, b));
  const valgte = () => kombinasjoner.filter((n) => innst.komb_mal[n]).length;
  const kombHint = () => (valgte() > 0 ? valgte() + ' selected' : 'None selected');
  let kombInnhold;
  if (kombinasjoner.length === 0) {
    kombInnhold = lag('p', { klasse: 'dempet', tekst: 'No layer combinations found in the open Archicad project.' });
  } else {
    kombInnhold = lag('div', { klasse: 'komb-liste' }, kombinasjoner.map((navn) => {
      const valg = lag('select', { klasse: 'felt', 'aria-label': 'Show Skarvlin in ' + navn },
        [['', 'Off'], ['2d', '2D drawing'], ['3d', '3D model'], ['alle', 'Everything']]
          .map(([v, t]) => lag('option', { verdi: v, tekst: t })));
      valg.value = innst.komb_mal[navn] || '';
      valg.addEventListener('change', () => {
        if (valg.value) innst.komb_mal[navn] = valg.value;
        else delete innst.komb_mal[navn];
        document.getElementById('komb-hint').textContent = kombHint();
        lagreInnstillinger(true);
      });
      return lag('label', { klasse: 'komb-rad' }, lag('span', { tekst: navn }), valg);
    }));
  }
  rot.append(lag('h2', { klasse: 'innst-tittel', tekst: 'Views and layer combinations' }),
    bryter('Skarvlin 3D view', innst.vis_3d_view, (v) => { innst.vis_3d_view = v; lagreInnstillinger(true); }, 'innst-3d'),
    bryter('Skarvlin 2D view', innst.vis_2d_view, (v) => { innst.vis_2d_view = v; lagreInnstillinger(true); }, 'innst-2d'),
    fold('Show Skarvlin in your layer combinations', kombHint(), kombInnhold, 'komb-hint'));

  rot.append(lag('h2', { klasse: 'innst-tittel', tekst: 'Import defaults' }),
    fold('Set an office standard', avvikerFraStandard(innst) ? 'Office standard set' : 'Skarvlin automatic',
      standardTabell(innst), 'standard-hint'));

  rot.append(lag('h2', { klasse: 'innst-tittel', tekst: 'Product improvement' }),
    bryter('Share usage data', innst.telemetri, (v) => { innst.telemetri = v; lagreInnstillinger(true); }, 'innst-telemetri'));
  rot.append(lag('p', { klasse: 'lagrestatus mono', id: 'innst-lagrestatus', 'aria-live': 'polite' }));
  tegnSettRad();
}

function standardTabell(innst) {
  const kat = side.attributter;
  const fylltypeAuto = foretrukketFylltype() || 'Foreground';
  const tabell = lag('table', { klasse: 'standard-tabell' });
  tabell.append(lag('thead', {}, lag('tr', {}, ['', 'Layer', 'Surface', 'Pen', 'Line', 'Fill pen', 'Fill type']
    .map((t) => lag('th', { tekst: t })))));
  const kropp = lag('tbody');
  for (const g of GRUPPER) {
    const gr = innst.grupper[g.id];
    const endre = (felt) => (v) => { gr[felt] = v; lagreInnstillinger(true); };
    const ingen = () => lag('td', { klasse: 'dempet ingen', tekst: '\u2014' });
    const auto = autoOverflate(g.id, g.hovedlag);
    const celle = (etikett, innhold) => lag('td', { 'data-etikett': etikett }, innhold);
    const navn = (felt) => felt + ' for ' + g.navn;
    kropp.append(lag('tr', {},
      lag('td', { klasse: 'rad-navn' }, bryter(g.navn, gr.pa, endre('pa'))),
      celle('Layer', lagvelger(gr.lag, endre('lag'), navn('Layer'))),
      g.d3 ? celle('Surface', navnevelger('overflater', gr.overflate, auto.tekst + ' \u00b7 auto', endre('overflate'), navn('Surface'))) : ingen(),
      celle('Pen', pennvelger(gr.penn, endre('penn'), navn('Pen'))),
      celle('Line', navnevelger('linjetyper', gr.linje, 'Solid line', endre('linje'), navn('Line type'))),
      g.d3 ? celle('Fill pen', pennvelger(gr.fyllpenn, endre('fyllpenn'), navn('Fill pen'))) : ingen(),
      g.d3 ? celle('Fill type', navnevelger('dekkfyll', gr.fylltype, fylltypeAuto, endre('fylltype'), navn('Fill type'))) : ingen()));
  }
  tabell.append(kropp);
  const deler = [lag('div', { klasse: 'tabell-rull' }, tabell)];
  const sett = pennesett(kat);
  if (sett.length >= 2) {
    const valg = lag('select', { klasse: 'felt', id: 'innst-pennesett', 'aria-label': 'Preview colours from' },
      lag('option', { verdi: '', tekst: 'Active pen set' }), sett.map((s) => lag('option', { verdi: s.navn, tekst: s.navn })));
    valg.value = innst.pennesett || '';
    valg.addEventListener('change', () => {
      innst.pennesett = normTekst(valg.value);
      lagreInnstillinger(true);
      byggInnstillinger();
    });
    deler.push(lag('label', { klasse: 'rad' }, lag('span', { tekst: 'Preview colours from' }), valg));
  }
  const nullstill = lag('button', { type: 'button', klasse: 'knapp', id: 'innst-nullstill', tekst: 'Reset to Skarvlin defaults' });
  const bekreft = lag('span', { klasse: 'dempet' });
  let frist = null;
  nullstill.addEventListener('click', () => {
    if (frist === null) {
      nullstill.textContent = 'Confirm reset';
      bekreft.textContent = 'Click again to confirm';
      frist = setTimeout(() => {
        frist = null;
        nullstill.textContent = 'Reset to Skarvlin defaults';
        bekreft.textContent = '';
      }, 4000);
      return;
    }
    clearTimeout(frist);
    frist = null;
    // The import defaults go back to Skarvlin's; the user's usage-data
    // choice and the cached profile are not import defaults and stay.
    const { profil, telemetri } = side.innst;
    side.innst = STANDARD_INNSTILLINGER();
    side.innst.telemetri = telemetri !== false;
    if (profil !== undefined) side.innst.profil = profil;
    byggInnstillinger();
    lagreInnstillinger(true);
  });
  deler.push(lag('div', { klasse: 'rad' }, nullstill, bekreft));
  return deler;
}

// ---- Settings sets ---------------------------------------------------------------

const settTilstand = { liste: [], aktiv: null, endret: false, vist: false, status: '', mangler: [] };

/** The content a set carries: never the profile or the usage-data switch. */
function settInnhold(innst) {
  const kopi = JSON.parse(JSON.stringify(innst));
  delete kopi.profil;
  delete kopi.telemetri;
  return kopi;
}

async function lastSett() {
  hev('settlesing');
  const gyldig = ta('sesjon', 'settlesing');
  try {
    // Rejected by a project change, not refused by the account: asked again.
    const svar = await spoerIgjenVedAvbrudd(() => bro().innstillingssett({ handling: 'liste' }), gyldig);
    if (!gyldig()) return;
    settTilstand.liste = Array.isArray(svar && svar.sett) ? svar.sett.filter((s) => erObjekt_(s) && s.id !== undefined) : [];
    settTilstand.vist = true;
  } catch (feil) {
    if (!gyldig()) return;
    if (feil && feil.message === 'vert_utdatert') settTilstand.vist = false;
    else console.warn('[skarvlin] kunne ikke hente innstillingssett:', feil && feil.message);
  }
  tegnSettRad();
}

function glemSett() {
  hev('settlesing');
  Object.assign(settTilstand, { liste: [], aktiv: null, endret: false, vist: false, status: '', mangler: [] });
  tegnSettRad();
}

const settNavn = (s) => (typeof s.navn === 'string' ? s.navn : '');

function brukSett(sett) {
  if (Number(sett.skjema_versjon) > INNST_VERSJON) {
    settTilstand.status = '\u201c' + settNavn(sett) + '\u201d was saved by a newer version of Skarvlin. Update the add-on to use it.';
    tegnSettRad();
    return;
  }
  const egen = side.innst || STANDARD_INNSTILLINGER();
  const ny = migrerInnstillinger(erObjekt_(sett.innhold) ? sett.innhold : {});
  // The set never brings the usage-data switch or the profile: the user's own stay.
  ny.telemetri = egen.telemetri;
  delete ny.profil;
  if (egen.profil !== undefined) ny.profil = egen.profil;
  side.innst = ny;
  settTilstand.aktiv = sett.id;
  settTilstand.endret = false;
  settTilstand.status = '';
  settTilstand.mangler = sammenlignMotMal(ny);
  byggInnstillinger();
  lagreInnstillinger(false);
}

function sammenlignMotMal(innhold) {
  const kat = side.attributter;
  if (!kat) return [];
  const ut = [];
  const sett = pennesett(kat).map((s) => s.navn);
  if (innhold.pennesett && !sett.includes(innhold.pennesett)) ut.push('Pen set \u201c' + innhold.pennesett + '\u201d');
  const overflater = navneliste(kat, 'overflater');
  const linjer = navneliste(kat, 'linjetyper');
  const fyll = erObjekt_(kat.fyllmonstre) ? Object.keys(kat.fyllmonstre) : [];
  for (const g of GRUPPER) {
    const gr = innhold.grupper && innhold.grupper[g.id];
    if (!gr) continue;
    if (gr.overflate && !overflater.includes(gr.overflate)) ut.push('Surface \u201c' + gr.overflate + '\u201d (' + g.navn + ')');
    if (gr.linje && !linjer.includes(gr.linje)) ut.push('Line type \u201c' + gr.linje + '\u201d (' + g.navn + ')');
    if (gr.fylltype && !fyll.includes(gr.fylltype)) ut.push('Fill \u201c' + gr.fylltype + '\u201d (' + g.navn + ')');
  }
  return ut;
}

function aktivtSett() {
  return settTilstand.liste.find((s) => s.id === settTilstand.aktiv) || null;
}

function settRad() {
  return lag('div', { klasse: 'sett-rad', id: 'sett-rad', hidden: true });
}

function tegnSettRad() {
  const rad = document.getElementById('sett-rad');
  if (!rad) return;
  tom(rad);
  rad.hidden = !settTilstand.vist;
  if (!settTilstand.vist) return;
  const aktiv = aktivtSett();
  const valg = lag('select', { klasse: 'felt', id: 'sett-velger', 'aria-label': 'Settings set' },
    lag('option', { verdi: '', tekst: 'Local settings (this computer)' }),
    settTilstand.liste.map((s) => lag('option', { verdi: String(s.id), tekst: settNavn(s) })));
  valg.value = aktiv ? String(aktiv.id) : '';
  valg.addEventListener('change', () => {
    const s = settTilstand.liste.find((x) => String(x.id) === valg.value);
    if (s) brukSett(s);
    else {
      settTilstand.aktiv = null;
      settTilstand.endret = false;
      settTilstand.mangler = [];
      tegnSettRad();
    }
  });
  const knapper = [lag('button', { type: 'button', klasse: 'knapp', id: 'sett-lagre-som', tekst: 'Save as set\u2026', vedKlikk: () => visNavnefelt('') })];
  if (aktiv && settTilstand.endret) {
    knapper.push(lag('button', { type: 'button', klasse: 'knapp hoved', id: 'sett-lagre', tekst: 'Save changes', vedKlikk: lagreEndringer,
      deaktivert: settTilstand.lagrer === true }));
  }
  if (aktiv) knapper.push(lag('button', { type: 'button', klasse: 'knapp', id: 'sett-slett', tekst: 'Delete', vedKlikk: () => slettSett(aktiv) }));
  let status = settTilstand.status;
  if (!status) {
    if (!aktiv) status = 'Saved on this computer. Save as a set to use them on any machine.';
    else if (settTilstand.endret) status = 'Unsaved changes to \u201c' + settNavn(aktiv) + '\u201d.';
    else status = 'Using \u201c' + settNavn(aktiv) + '\u201d from your account.';
  }
  rad.append(lag('div', { klasse: 'rad' }, valg, knapper), lag('p', { klasse: 'sett-status', id: 'sett-status', tekst: status }));
  const m = settTilstand.mangler;
  if (aktiv && m.length > 0) {
    const linjer = m.slice(0, 6).map((t) => lag('li', { tekst: t }));
    if (m.length > 6) linjer.push(lag('li', { tekst: '\u2026and ' + (m.length - 6) + ' more.' }));
    rad.append(lag('div', { klasse: 'mangler', id: 'sett-mangler' },
      lag('p', { tekst: m.length + (m.length === 1 ? " item isn't" : " items aren't") + ' in your Archicad template. '
        + "Skarvlin's own defaults are used for those, and the import runs as normal." }), lag('ul', {}, linjer)));
  }
  rad.append(lag('div', { id: 'sett-navn', hidden: true }));
}

function visNavnefelt(navn, feiltekst) {
  const boks = document.getElementById('sett-navn');
  if (!boks) return;
  tom(boks);
  boks.hidden = false;
  const felt = lag('input', { type: 'text', klasse: 'felt', maxlength: '60', verdi: navn, id: 'sett-navn-felt', 'aria-label': 'Set name' });
  const lagre = async () => {
    const v = felt.value.trim();
    if (!v) {
      felt.focus();
      return;
    }
    boks.hidden = true;
    try {
      const svar = await bro().innstillingssett({ handling: 'lagre', data: { navn: v, innhold: settInnhold(side.innst) } });
      const nytt = svar && erObjekt_(svar.sett) ? svar.sett : null;
      if (!nytt) throw lagFeil('No set in the reply.');
      settTilstand.liste = [nytt, ...settTilstand.liste.filter((s) => s.id !== nytt.id)];
      settTilstand.aktiv = nytt.id;
      settTilstand.endret = false;
      settTilstand.status = '';
      settTilstand.mangler = [];
      tegnSettRad();
    } catch (feil) {
      visNavnefelt(v, feil && feil.message);
      const f = document.getElementById('sett-navn-felt');
      if (f) f.select();
    }
  };
  felt.addEventListener('keydown', (e) => {
    if (e.key === 'Enter') lagre();
    if (e.key === 'Escape') {
      e.stopPropagation();
      boks.hidden = true;
    }
  });
  boks.append(lag('div', { klasse: 'rad' }, felt,
    lag('button', { type: 'button', klasse: 'knapp hoved', tekst: 'Save', vedKlikk: lagre }),
    lag('button', { type: 'button', klasse: 'knapp', tekst: 'Cancel', vedKlikk: () => { boks.hidden = true; } })));
  if (feiltekst) boks.append(lag('p', { klasse: 'feiltekst', tekst: feiltekst }));
  felt.focus();
}

async function lagreEndringer() {
  const aktiv = aktivtSett();
  // One update at a time: a second one would carry the same revision.
  if (!aktiv || settTilstand.lagrer) return;
  settTilstand.lagrer = true;
  const knapp = document.getElementById('sett-lagre');
  if (knapp) {
    knapp.disabled = true;
    knapp.setAttribute('aria-busy', 'true');
  }
  try {
    const svar = await bro().innstillingssett({ handling: 'oppdater', id: aktiv.id,
      data: { innhold: settInnhold(side.innst), revisjon: aktiv.revisjon } });
    const ny = svar && erObjekt_(svar.sett) ? svar.sett : null;
    if (!ny) throw lagFeil('No set in the reply.');
    settTilstand.liste = settTilstand.liste.map((s) => (s.id === aktiv.id ? ny : s));
    settTilstand.aktiv = ny.id;
    settTilstand.endret = false;
    settTilstand.status = '';
  } catch (feil) {
    settTilstand.status = feil && feil.message ? feil.message : "Couldn't save the set.";
  }
  settTilstand.lagrer = false;
  tegnSettRad();
  settTilstand.status = '';
}

async function slettSett(sett) {
  const navn = settNavn(sett);
  const svar = await sporBruker('Delete \u201c' + navn + '\u201d from your account? Your current settings stay exactly as they are on this computer \u2014 only the saved set goes away, on every machine you use.',
    [['ja', 'Delete the set', true], ['nei', 'Cancel']]);
  if (svar !== 'ja') return;
  try {
    await bro().innstillingssett({ handling: 'slett', id: sett.id });
    settTilstand.liste = settTilstand.liste.filter((s) => s.id !== sett.id);
    settTilstand.aktiv = null;
    settTilstand.endret = false;
    settTilstand.mangler = [];
    settTilstand.status = '\u201c' + navn + '\u201d was deleted. Your settings are unchanged.';
  } catch (feil) {
    settTilstand.status = feil && feil.message ? feil.message : "Couldn't delete the set.";
  }
  tegnSettRad();
}

Object.assign(window, {
  GRUPPER, STANDARD_INNSTILLINGER, migrerInnstillinger, tilTemaInnstillinger, lagreInnstillinger,
  byggInnstillinger, lastSett, brukSett, sammenlignMotMal, foretrukketFylltype,
});
