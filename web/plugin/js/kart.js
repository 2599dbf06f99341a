// One map's screen: its facts, the placement check against the open
// project, another coordinate system and origin, the layers with their
// overrides, and the import journey with its progress story and receipt.
'use strict';

const TEMANAVN = Object.freeze({
  terreng: 'Terrain', hoydekurve: 'Contour lines', karttekstur: 'Map imagery', bygg: 'Buildings', veg: 'Roads',
  kjorebane_anslag: 'Road surfaces', vann_flate: 'Water', vann_linje: 'Rivers and streams',
  eiendom_grense: 'Property boundaries', eiendom_tekst: 'Cadastral numbers', trer: 'Trees',
  objekter: 'Fences and objects', rutenett: 'Grid',
});

const LAGRESTER = Object.freeze({
  TERRENG: 'Terreng', 'VANN-INNSJO': 'Vann', 'VANN-ELVENETT': 'Vann', 'VANN-SJO': 'Vann', 'BYGG-KONTEKST': 'Bygg',
  'VEG-KJOREBANE-ANSLAG': 'Veg', 'VEG-ANNET-ANSLAG': 'Veg', 'VEG-KJOREBANE': 'Veg', 'VEG-ANNET': 'Veg',
  'VEG-GANGSYKKEL-ANSLAG': 'Fortau', 'VEG-FORTAU-ANSLAG': 'Fortau', 'VEG-FORTAU': 'Fortau', 'VEG-GANGSYKKEL': 'Gangsykkel',
  'VEGETASJON-TRE': 'Vegetasjon', 'TERRENG-HOYDEKURVE-1M': 'H\u00f8ydekurver', 'TERRENG-HOYDEKURVE-5M': 'H\u00f8ydekurver',
  'EIENDOM-GRENSE': 'Eiendomsgrenser', 'EIENDOM-HJELPELINJE': 'Eiendomsgrenser hjelpelinjer',
  'EIENDOM-TEKST': 'Matrikkelnummer', 'OBJEKT-GJERDE': 'Gjerder', 'OBJEKT-MUR': 'Murer', 'OBJEKT-HEKK': 'Hekker',
  RUTENETT: 'Rutenett',
});

const KAPITLER = Object.freeze([
  [0, 'Map', 'Secure map import', 'Fetching your map', 'Bringing the secure map delivery into the current Archicad session.'],
  [10, 'Project', 'Preparing the project', 'Setting up the project', 'Matching coordinates, layers and Archicad attributes before the map is placed.'],
  [22, 'Terrain', 'Building your map', 'Shaping the terrain', 'Turning elevation data into an editable terrain model at the correct local height.'],
  [36, 'Routes', 'Building your map', 'Drawing boundaries and routes', 'Laying out property information, roads and paths across the terrain.'],
  [50, 'Buildings', 'Building your map', 'Placing the buildings', 'Building the surrounding volumes at their surveyed positions and heights.'],
  [64, 'Landscape', 'Building your map', 'Adding water and vegetation', 'Placing water surfaces, trees and landscape features into the site model.'],
  [78, 'Details', 'Refining your map', 'Aligning textures and details', 'Finishing map textures and the smaller site details that make the context readable.'],
  [90, 'Ready', 'Finishing import', 'Preparing Skarvlin 3D', 'Making the imported layers visible in a project view that is ready to explore.'],
]);

const VENT_MELLOM_MS = 3000;
const VENT_INNTIL_MS = 5 * 60 * 1000;

/** The Archicad name of a package layer. */
function arkicadLagnavn(navn, d3) {
  const n = String(navn || '');
  if (n.startsWith('Skarvlin ')) return n;
  const m = /^(KART-|LARK-|Skarvlin-2D-|Skarvlin-3D-)(.*)$/.exec(n);
  if (!m) return n;
  const rest = m[2];
  const visning = Object.prototype.hasOwnProperty.call(LAGRESTER, rest) ? LAGRESTER[rest]
    : rest.split('-').filter(Boolean).map((o) => o.charAt(0).toUpperCase() + o.slice(1).toLowerCase()).join(' ');
  return 'Skarvlin ' + (d3 ? '3D' : '2D') + ' - ' + visning;
}

function gruppeForTema(tema) {
  for (const g of GRUPPER) if (g.tema.some(([t]) => t === tema)) return g;
  if (tema === 'vann_linje') return GRUPPER.find((g) => g.id === 'vann');
  return null;
}

/**
 * An origin field as the user types it: blanks (also no-break and narrow
 * no-break spaces) dropped, an optional sign, digits with one "," or "." as
 * decimal separator. Answers the number as text with a "." decimal, "" for
 * an empty field, or null for anything else.
 */
function lesOrigofelt(tekst) {
  const t = String(tekst ?? '').replace(/[\s\u00a0\u202f]+/g, '');
  if (t === '') return '';
  if (!/^[+-]?\d+([.,]\d+)?$/.test(t)) return null;
  return t.replace(',', '.');
}

let kart = null;

function nyKartTilstand(pakke) {
  return {
    pakke,
    lagValg: new Map(),
    overstyr: {},
    tre: lagRader(pakke.lagtre),
    henterTre: false,
    uttrykk: { muligheter: null, valgt: pakke.epsg ?? null, egen: pakke.epsg ?? null, kandidater: null, henter: false },
    tekstur: standardTekstur(pakke),
    origo: null,
    origoTekst: { e: '', n: '' },
    origoFeil: false,
    origoApen: false,
    georef: null,
    forbereder: false,
    forbererSystem: false,
    systemStatus: '',
    venter: null,
    fjernStatus: '',
  };
}

function teksturValg(pakke) {
  const v = Array.isArray(pakke.tekstur_valg) ? pakke.tekstur_valg : [];
  return v.map((x) => (typeof x === 'string' ? { id: x, navn: x, standard: false }
    : erObj(x) && typeof x.id === 'string' ? { id: x.id, navn: typeof x.navn === 'string' ? x.navn : x.id, standard: x.standard === true } : null))
    .filter(Boolean);
}

function standardTekstur(pakke) {
  const v = teksturValg(pakke);
  if (v.length !== 2) return null;
  return (v.find((x) => x.standard) || v[0]).id;
}

/** The layer rows of a map's inventory, or null when it has none. */
function lagRader(lagtre) {
  const rader = Array.isArray(lagtre) ? lagtre : erObj(lagtre) && Array.isArray(lagtre.lag) ? lagtre.lag : null;
  if (!rader) return null;
  return rader.filter(erObj).map((r) => {
    const pakkenavn = typeof r.navn === 'string' ? r.navn : typeof r.lag === 'string' ? r.lag : '';
    const gruppe = gruppeForTema(r.tema);
    const d3 = r.dim === '3D' ? true : r.dim === '2D' ? false : Boolean(gruppe && gruppe.d3);
    return { pakkenavn, navn: arkicadLagnavn(pakkenavn, d3), tema: r.tema, gruppe: gruppe ? gruppe.id : null, d3,
      antall: typeof r.antall === 'number' ? r.antall : null, noder: typeof r.noder === 'number' ? r.noder : null };
  });
}

// ---- Opening a map ----------------------------------------------------------

function visProsjekt(pakke) {
  hev('visning');
  stoppVenting();
  kart = nyKartTilstand(pakke);
  side.aapenPakke = pakke;
  for (const r of kart.tre || []) {
    const g = side.innst && side.innst.grupper[r.gruppe];
    kart.lagValg.set(r.navn, !g || g.pa !== false);
  }
  vis('prosjekt');
  tegnProsjekt();
  lesProsjektGeoref();
  if (kart.tre === null && pakke.lagtre_utelatt) hentTre();
  hentMuligheter();
}

async function hentTre() {
  const k = kart;
  const gyldig = ta('visning');
  k.henterTre = true;
  k.treFeil = false;
  tegnLag();
  let inv = null;
  try {
    inv = await bro().hentInventar(k.pakke.id);
  } catch (feil) {
    if (!gyldig() || kart !== k) return;
    // The map has a content list that could not be read: say so, not that
    // the map is older than the overview.
    console.warn('[skarvlin] innhold:', feil && feil.message);
    k.treFeil = true;
  }
  if (!gyldig() || kart !== k) return;
  k.henterTre = false;
  const tre = erObj(inv) ? lagRader(inv.lagtre) : null;
  if (tre) {
    // Kept on the package, so that the next opening has it at once.
    k.pakke.lagtre = inv.lagtre;
    k.pakke.lagtre_utelatt = false;
    k.tre = tre;
    for (const r of tre) {
      const g = side.innst && side.innst.grupper[r.gruppe];
      k.lagValg.set(r.navn, !g || g.pa !== false);
    }
  } else k.tre = [];
  tegnLag();
  oppdaterImportKnapp();
}

async function hentMuligheter() {
  const k = kart;
  if (k.pakke.lokal || k.pakke.epsg === null || k.pakke.epsg === undefined) return;
  const gyldig = ta('visning');
  try {
    const m = await bro().eksportMuligheter(k.pakke.id);
    if (!gyldig() || kart !== k) return;
    if (erObj(m) && m.kan_eksportere === true) {
      k.uttrykk.muligheter = m;
      tegnFakta();
    }
  } catch (feil) {
    console.warn('[skarvlin] eksportmuligheter:', feil && feil.message);
  }
}

function epsgIBruk(k) {
  const g = k.georef;
  if (g && g.harOrigo === true && g.epsg !== null && g.epsg !== undefined) return g.epsg;
  if (k.uttrykk.valgt !== null && k.uttrykk.valgt !== undefined) return k.uttrykk.valgt;
  return k.pakke.epsg ?? null;
}

function origoSomTall(k) {
  return k.origo ? [Number(k.origo.ost), Number(k.origo.nord)] : null;
}

async function lesProsjektGeoref() {
  const k = kart;
  if (!k) return;
  hev('georef');
  const gyldig = ta('georef', 'visning');
  k.georef = null;
  oppdaterImportKnapp();
  tegnFakta();
  let svar;
  try {
    svar = await bro().vurderProsjekt(k.pakke, epsgIBruk(k), origoSomTall(k));
  } catch (feil) {
    if (!gyldig() || kart !== k) return;
    // The technical text is for the console; the screen keeps its own words.
    console.warn('[skarvlin] prosjektkontroll:', feil && feil.message);
    svar = { status: 'conflict', harOrigo: null, melding: 'Could not read the project reference. Open the map again.' };
  }
  if (!gyldig() || kart !== k) return;
  k.georef = erObj(svar) ? svar : { status: 'conflict', harOrigo: null, melding: 'Could not read the project reference. Open the map again.' };
  if (k.georef.harOrigo === true && k.georef.epsg !== null && k.georef.epsg !== undefined) k.uttrykk.valgt = k.georef.epsg;
  tegnFakta();
  tegnAdvarsler();
  oppdaterImportKnapp();
}

// ---- Drawing the map screen ------------------------------------------------------

function tegnProsjekt() {
  const k = kart;
  const p = k.pakke;
  const hode = tom($('prosjekt-hode'));
  const info = lag('p', { klasse: 'prosjekt-linje', tekst: p.nivaa || 'Standard' });
  if (typeof p.areal_daa === 'number') info.append(' \u00b7 ', lag('strong', { tekst: fmtTall(p.areal_daa) + ' daa' }));
  if (p.dato) info.append(' \u00b7 ' + p.dato);
  hode.append(miniatyr(p), lag('div', { klasse: 'prosjekt-tittel' },
    lag('h1', { tekst: p.navn }), info, p.lokal ? lag('span', { klasse: 'chip lokal', tekst: 'LOCAL' }) : null));
  tegnFakta();
  tegnAdvarsler();
  tegnLag();
  tegnFjern();
  oppdaterImportKnapp();
}

function systemNavn(k, epsg) {
  const m = k.uttrykk.muligheter;
  const alle = [...(m && Array.isArray(m.alternativer) ? m.alternativer : []), ...(k.uttrykk.kandidater || [])];
  const funnet = alle.find((a) => erObj(a) && String(a.epsg) === String(epsg));
  if (funnet && typeof funnet.navn === 'string') return funnet.navn;
  if (String(epsg) === String(k.pakke.epsg) && k.pakke.crs_navn) return k.pakke.crs_navn;
  return null;
}

function faktum(tittel, ...verdi) {
  return lag('div', { klasse: 'faktum' }, lag('dt', { tekst: tittel }), lag('dd', {}, verdi));
}

function tegnFakta() {
  const k = kart;
  const rot = $('prosjekt-fakta');
  if (!k || !rot) return;
  const fokus = husketFokus(rot);
  tom(rot);
  const p = k.pakke;
  const g = k.georef;
  const epsg = epsgIBruk(k);
  const navn = systemNavn(k, epsg) || p.crs_navn || '';
  const m = k.uttrykk.muligheter;
  let system;
  if (m && !(g && g.harOrigo === true)) {
    const valg = lag('select', { klasse: 'felt', id: 'system-velger', 'aria-label': 'Coordinate system' });
    const sett = new Set();
    const legg = (e, n) => {
      if (e === null || e === undefined || sett.has(String(e))) return;
      sett.add(String(e));
      // The code stands beside the chooser, so a long name never cuts it off.
      valg.append(lag('option', { verdi: String(e), tekst: n || 'EPSG:' + e, title: (n ? n + ' \u00b7 ' : '') + 'EPSG:' + e }));
    };
    legg(p.epsg, p.crs_navn);
    for (const a of Array.isArray(m.alternativer) ? m.alternativer : []) if (erObj(a)) legg(a.epsg, a.navn);
    for (const a of k.uttrykk.kandidater || []) if (erObj(a)) legg(a.epsg, a.navn);
    if (k.uttrykk.kandidater === null) valg.append(lag('option', { verdi: '__finn', tekst: 'Find a coordinate system\u2026' }));
    valg.value = String(epsg);
    valg.disabled = k.forbereder || k.uttrykk.henter;
    valg.addEventListener('change', () => velgSystem(valg.value));
    system = [valg];
    if (epsg !== null && epsg !== undefined) system.push(lag('span', { klasse: 'mono', id: 'system-epsg', tekst: 'EPSG:' + epsg }));
    if (k.uttrykk.henter) system.push(lag('span', { klasse: 'dempet', tekst: 'Looking up systems for this location\u2026' }));
    if (k.uttrykk.feil) system.push(lag('span', { klasse: 'feiltekst', tekst: k.uttrykk.feil }));
  } else {
    system = [navn ? navn + ' ' : '', epsg !== null && epsg !== undefined ? lag('span', { klasse: 'mono', tekst: 'EPSG:' + epsg }) : ''];
  }
  rot.append(faktum('Coordinate system', ...system));
  rot.append(faktum('Height reference', p.hoydedatum ? String(p.hoydedatum) : '\u2014'));
  let origo;
  if (!g) origo = ['Checking project reference\u2026'];
  else if (g.status === 'conflict' || g.harOrigo === null || g.harOrigo === undefined) origo = ['Needs clarification'];
  else if (g.harOrigo === true) {
    origo = ['Your project\u2019s own', lag('small', { klasse: 'notat',
      tekst: 'The project already has a survey point. The map is placed against it.' })];
  } else origo = [origoRad(k)];
  rot.append(faktum('Local origin', ...origo));
  if (Array.isArray(p.bbox)) {
    const b = p.bbox;
    rot.append(faktum('Extent', lag('span', { klasse: 'mono', tekst: fmtTall(Math.round(b[2] - b[0])) + ' \u00d7 ' + fmtTall(Math.round(b[3] - b[1])) + ' m' })));
  }
  if (typeof p.elementer === 'number') rot.append(faktum('Elements', lag('span', { klasse: 'mono', tekst: '~' + fmtTall(p.elementer) })));
  if (typeof p.storrelse_mb === 'number') rot.append(faktum('Size', lag('span', { klasse: 'mono', tekst: p.storrelse_mb + ' MB' })));
  const tv = teksturValg(p);
  if (tv.length === 2) {
    rot.append(faktum('Terrain surface', lag('span', { klasse: 'veksler', role: 'group', 'aria-label': 'Terrain surface' },
      tv.map((t) => lag('button', { type: 'button', klasse: 'veksel' + (k.tekstur === t.id ? ' valgt' : ''),
        'aria-pressed': k.tekstur === t.id ? 'true' : 'false', tekst: t.navn,
        vedKlikk: () => { k.tekstur = t.id; tegnFakta(); } })))));
  }
  if (k.systemStatus) {
    rot.append(lag('div', { klasse: 'systemstatus', id: 'system-status' }, lag('span', { tekst: k.systemStatus }),
      k.venter ? lag('button', { type: 'button', klasse: 'lenke', tekst: 'Cancel', vedKlikk: () => { stoppVenting(); tegnFakta(); oppdaterImportKnapp(); } }) : null));
  }
  fokus();
}

function automatiskOrigo(k) {
  const g = k.georef;
  if (g && g.harOrigo === true && Array.isArray(g.nullpunkt)) return g.nullpunkt;
  if (k.origo) return [k.origo.ost, k.origo.nord];
  if (String(k.uttrykk.valgt) === String(k.pakke.epsg) && Array.isArray(k.pakke.nullpunkt)) return k.pakke.nullpunkt;
  if (k.eksportOrigo) return k.eksportOrigo;
  return null;
}

function origoRad(k) {
  const boks = lag('div', { klasse: 'origo' });
  if (!k.origoApen) {
    const a = automatiskOrigo(k);
    const tekst = a ? fmtTall(Math.round(Number(a[0]))) + ' E \u00b7 ' + fmtTall(Math.round(Number(a[1]))) + ' N' : 'Automatic';
    boks.append(lag('span', { klasse: 'mono', tekst }), ' ',
      lag('button', { type: 'button', klasse: 'lenke', id: 'origo-endre', tekst: 'Change', 'aria-label': 'Change origin', vedKlikk: () => {
        k.origoApen = true;
        tegnFakta();
        $('origo-e').focus();
      } }));
    return boks;
  }
  const felt = (akse, etikett) => {
    const f = lag('input', { type: 'text', klasse: 'felt mono', id: 'origo-' + akse, inputmode: 'decimal',
      verdi: k.origoTekst[akse], 'aria-label': 'Origin ' + etikett });
    f.addEventListener('input', () => {
      k.origoTekst[akse] = f.value;
      lesOrigo(k);
      oppdaterImportKnapp();
      f.classList.toggle('ugyldig', lesOrigofelt(f.value) === null);
    });
    f.addEventListener('change', () => {
      if (!k.origoFeil) lesProsjektGeoref();
    });
    return lag('label', { klasse: 'origo-felt' }, lag('span', { tekst: etikett }), f);
  };
  boks.append(felt('e', 'E'), felt('n', 'N'));
  const knapper = lag('div', { klasse: 'rad' });
  const p = k.pakke;
  if (k.uttrykk.muligheter && Array.isArray(p.bbox) && String(k.uttrykk.valgt) === String(p.epsg)) {
    knapper.append(lag('button', { type: 'button', klasse: 'lenke', tekst: 'Centre of the map', vedKlikk: () => {
      const b = p.bbox;
      k.origoTekst = { e: String((b[0] + b[2]) / 2), n: String((b[1] + b[3]) / 2) };
      lesOrigo(k);
      tegnFakta();
      lesProsjektGeoref();
    } }));
  }
  knapper.append(lag('button', { type: 'button', klasse: 'lenke', tekst: 'Use automatic', vedKlikk: () => {
    k.origoTekst = { e: '', n: '' };
    k.origo = null;
    k.origoFeil = false;
    k.origoApen = false;
    tegnFakta();
    $('origo-endre').focus();
    lesProsjektGeoref();
  } }));
  boks.append(knapper, lag('small', { klasse: 'notat', tekst: 'Map coordinates at the project origin, in metres. Decimals are preserved.' }));
  return boks;
}

function lesOrigo(k) {
  const e = lesOrigofelt(k.origoTekst.e);
  const n = lesOrigofelt(k.origoTekst.n);
  if (e === '' && n === '') {
    k.origo = null;
    k.origoFeil = false;
  } else if (e === null || n === null || e === '' || n === '') {
    k.origo = null;
    k.origoFeil = true;
  } else {
    k.origo = { ost: e, nord: n };
    k.origoFeil = false;
  }
}

async function velgSystem(verdi) {
  const k = kart;
  if (k.forbereder || (k.georef && k.georef.harOrigo === true)) {
    tegnFakta();
    return;
  }
  if (verdi === '__finn') {
    const gyldig = ta('visning');
    k.uttrykk.henter = true;
    k.uttrykk.feil = '';
    tegnFakta();
    try {
      const svar = await bro().eksportKandidater(k.pakke.id);
      if (!gyldig() || kart !== k) return;
      k.uttrykk.kandidater = erObj(svar) && Array.isArray(svar.kandidater) ? svar.kandidater.filter(erObj) : [];
    } catch {
      if (!gyldig() || kart !== k) return;
      k.uttrykk.feil = 'Could not look up more systems right now.';
    }
    k.uttrykk.henter = false;
    tegnFakta();
    return;
  }
  k.uttrykk.valgt = verdi;
  k.origo = null;
  k.origoTekst = { e: '', n: '' };
  k.origoFeil = false;
  stoppVenting();
  tegnFakta();
  lesProsjektGeoref();
}

function kildeAdvarsler(p, advarselTema) {
  const detaljer = Array.isArray(p.advarsler_detaljer) ? p.advarsler_detaljer.filter(erObj) : [];
  const navn = (id) => (Object.prototype.hasOwnProperty.call(TEMANAVN, id) ? TEMANAVN[id] : null);
  const liste = (ider) => ider.map(navn).filter(Boolean);
  let feilet;
  let delvis = [];
  if (detaljer.length > 0) {
    feilet = liste(detaljer.filter((d) => d.status === 'feilet').map((d) => d.tema));
    delvis = liste(detaljer.filter((d) => d.status === 'delvis').map((d) => d.tema));
  } else {
    const ider = advarselTema || (Array.isArray(p.advarsler) ? p.advarsler : []);
    for (const id of ider) if (!navn(id)) console.info('[skarvlin] advarsel:', id);
    feilet = liste(ider);
  }
  const ut = [];
  if (feilet.length) ut.push(feilet.join(', ') + ' was unavailable from the source when this map was built.');
  if (delvis.length) ut.push(delvis.join(', ') + ' was delivered with minor gaps from the source.');
  return ut;
}

function tegnAdvarsler() {
  const k = kart;
  const rot = $('prosjekt-advarsler');
  if (!k || !rot) return;
  tom(rot);
  const linjer = kildeAdvarsler(k.pakke);
  if (linjer.length) linjer.push('The rest of the map is complete.');
  const tekst = linjer.join(' ');
  if (tekst) rot.append(lag('p', { klasse: 'advarsel', tekst }));
  if (typeof k.pakke.elementer === 'number' && k.pakke.elementer > 20000) {
    rot.append(lag('p', { klasse: 'advarsel', tekst: 'Large map (~' + fmtTall(k.pakke.elementer)
      + ' elements). The import can take several minutes. If you don\u2019t need everything, switch layers off under Adjust content and layers.' }));
  }
  if (k.georef && typeof k.georef.melding === 'string' && k.georef.melding !== '') {
    rot.append(lag('p', { klasse: 'advarsel' + (k.georef.status === 'conflict' ? ' konflikt' : ''), tekst: k.georef.melding }));
  }
}

// ---- The layer tree -------------------------------------------------------------

function arvet(r) {
  const g = side.innst && r.gruppe ? side.innst.grupper[r.gruppe] : null;
  return { nytt: g ? g.lag : null, penn: g ? g.penn : null, overflate: g ? g.overflate : null, linje: g ? g.linje : null,
    fyllpenn: g ? g.fyllpenn : null, fylltype: g ? g.fylltype : null };
}

function settOverstyring(r, felt, verdi) {
  const o = kart.overstyr[r.navn] || {};
  if (verdi === arvet(r)[felt]) delete o[felt];
  else o[felt] = verdi;
  if (Object.keys(o).length) kart.overstyr[r.navn] = o;
  else delete kart.overstyr[r.navn];
}

function verdiFor(r, felt) {
  const o = kart.overstyr[r.navn];
  return o && felt in o ? o[felt] : arvet(r)[felt];
}

function tegnLag() {
  const k = kart;
  const rot = $('prosjekt-lag');
  if (!k || !rot) return;
  const aapen = rot.querySelector('details') ? rot.querySelector('details').open : false;
  const fokus = husketFokus(rot);
  tom(rot);
  let hint;
  if (k.henterTre) hint = 'Reading contents\u2026';
  else if (k.treFeil) hint = "content list couldn't be read";
  else if (k.tre === null || k.tre.length === 0) hint = 'content list unavailable for older maps';
  else hint = k.tre.filter((r) => r.d3).length + ' 3D layers \u00b7 ' + k.tre.filter((r) => !r.d3).length + ' 2D layers';
  let innhold;
  if (k.treFeil && !k.henterTre) {
    innhold = lag('p', { klasse: 'dempet' }, "The map's content list couldn't be read. Every layer comes along if you import now. ",
      lag('button', { type: 'button', klasse: 'lenke', id: 'tre-igjen', tekst: 'Try again', vedKlikk: hentTre }));
  } else if (!k.tre || k.tre.length === 0) {
    innhold = lag('p', { klasse: 'dempet', tekst: k.henterTre ? 'Reading contents\u2026'
      : 'This map was built before the content overview existed. Every layer comes along.' });
  } else {
    const alle = (paa) => {
      for (const r of k.tre) k.lagValg.set(r.navn, paa);
      tegnLag();
      oppdaterImportKnapp();
    };
    const seksjon = (d3) => {
      const rader = k.tre.filter((r) => r.d3 === d3);
      if (!rader.length) return null;
      const hode = ['Content', 'Layer', ...(d3 ? ['Surface'] : []), 'Pen', 'Line', ...(d3 ? ['Fill', 'Fill type'] : []), 'Count', 'Nodes'];
      return lag('div', { klasse: 'lag-seksjon' },
        lag('h3', {}, d3 ? '3D model' : '2D drawing', lag('small', { tekst: d3 ? ' built as elements in the project' : ' lines and text on plan' })),
        lag('div', { klasse: 'tabell-rull' }, lag('table', { klasse: 'lagtabell' },
          lag('thead', {}, lag('tr', {}, hode.map((t) => lag('th', { tekst: t })))),
          lag('tbody', {}, rader.map((r) => lagRad(r, d3))))));
    };
    innhold = [lag('div', { klasse: 'rad' },
      lag('button', { type: 'button', klasse: 'lenke', tekst: 'all off', vedKlikk: () => alle(false) }),
      lag('button', { type: 'button', klasse: 'lenke', tekst: 'all on', vedKlikk: () => alle(true) })),
    seksjon(true), seksjon(false)];
  }
  const f = fold('Adjust content and layers', hint, innhold, 'lag-hint');
  f.open = aapen;
  rot.append(f);
  fokus();
}

/** What a layer row is called on screen: its theme's name, else its layer name without the prefix. */
function radInnhold(r) {
  return TEMANAVN[r.tema] || r.navn.replace(/^Skarvlin (2D|3D) - /, '');
}

function lagRad(r, d3) {
  const sjekk = lag('input', { type: 'checkbox', avkrysset: kart.lagValg.get(r.navn) !== false, 'aria-label': r.navn });
  sjekk.addEventListener('change', () => {
    kart.lagValg.set(r.navn, sjekk.checked);
    oppdaterImportKnapp();
  });
  const endre = (felt) => (v) => settOverstyring(r, felt, v);
  const innhold = radInnhold(r);
  // Two rows of one theme are told apart by their layer names.
  const likt = kart.tre.filter((x) => radInnhold(x) === innhold).length > 1;
  const navn = (felt) => felt + ' for ' + (likt ? innhold + ' (' + r.navn + ')' : innhold);
  const celle = (etikett, ...barn) => lag('td', { 'data-etikett': etikett }, barn);
  const auto = autoOverflate(r.gruppe, r.pakkenavn);
  return lag('tr', {},
    lag('td', { klasse: 'rad-navn' }, lag('label', { klasse: 'lag-innhold' }, sjekk, lag('span', { tekst: innhold }))),
    celle('Layer', lagvelger(verdiFor(r, 'nytt') || '', endre('nytt'), navn('Layer')), lag('small', { klasse: 'mono dempet', tekst: r.navn })),
    d3 ? celle('Surface', navnevelger('overflater', verdiFor(r, 'overflate'), auto.tekst + ' \u00b7 auto', endre('overflate'), navn('Surface'))) : null,
    celle('Pen', pennvelger(verdiFor(r, 'penn'), endre('penn'), navn('Pen'))),
    celle('Line', navnevelger('linjetyper', verdiFor(r, 'linje'), 'Solid line', endre('linje'), navn('Line type'))),
    d3 ? celle('Fill', pennvelger(verdiFor(r, 'fyllpenn'), endre('fyllpenn'), navn('Fill pen'))) : null,
    d3 ? celle('Fill type', navnevelger('dekkfyll', verdiFor(r, 'fylltype'), foretrukketFylltype() || 'Foreground', endre('fylltype'), navn('Fill type'))) : null,
    lag('td', { klasse: 'mono tall', 'data-etikett': 'Count', tekst: r.antall === null ? '' : fmtTall(r.antall) }),
    lag('td', { klasse: 'mono tall', 'data-etikett': 'Nodes', tekst: r.noder === null ? '' : fmtTall(r.noder) }));
}

function tegnFjern() {
  const k = kart;
  const rot = $('prosjekt-fjern');
  if (!k || !rot) return;
  tom(rot);
  let api = null;
  try {
    api = bro();
  } catch {
    api = null;
  }
  const iProsjekt = importertMap()[k.pakke.id] !== undefined;
  if (iProsjekt && api && api.kan('fjernKart')) {
    rot.append(lag('button', { type: 'button', klasse: 'knapp fare', id: 'fjern-kart', tekst: 'Remove from this project', vedKlikk: fjernKart }));
  }
  if (k.fjernStatus) rot.append(lag('p', { klasse: 'status', id: 'fjern-status', tekst: k.fjernStatus }));
}

// ---- The import button -------------------------------------------------------

function enLagPaa(k) {
  if (!k.tre || k.tre.length === 0) return true;
  return k.tre.some((r) => k.lagValg.get(r.navn) !== false);
}

function oppdaterImportKnapp() {
  const knapp = $('import-knapp');
  const k = kart;
  if (!knapp || !k) return;
  const konflikt = k.georef && k.georef.status === 'conflict';
  if (k.forbererSystem) {
    knapp.disabled = true;
    knapp.textContent = 'Preparing coordinate system\u2026';
    return;
  }
  if (k.forbereder) {
    knapp.disabled = true;
    knapp.textContent = 'Checking placement\u2026';
    return;
  }
  if (konflikt) {
    knapp.disabled = false;
    knapp.textContent = 'Check project reference again';
    return;
  }
  const paa = enLagPaa(k);
  knapp.disabled = !paa || k.origoFeil || !k.georef;
  if (k.origoFeil) knapp.textContent = 'Enter both origin coordinates';
  else if (!k.georef) knapp.textContent = 'Checking project reference\u2026';
  else if (paa) knapp.textContent = 'Import into Archicad';
  else knapp.textContent = 'Choose at least one layer';
}

function gruppeflagg(k) {
  const flagg = {};
  for (const g of GRUPPER) {
    const rader = (k.tre || []).filter((r) => r.gruppe === g.id);
    flagg[g.id] = rader.length === 0 ? true : rader.some((r) => k.lagValg.get(r.navn) !== false);
  }
  return flagg;
}

function lagregler(k) {
  const regler = {};
  for (const r of k.tre || []) {
    const regel = {};
    if (k.lagValg.get(r.navn) === false) regel.pa = false;
    const o = k.overstyr[r.navn] || {};
    for (const f of ['nytt', 'penn', 'overflate', 'linje', 'fyllpenn', 'fylltype']) {
      if (o[f] !== undefined && o[f] !== null) regel[f] = o[f];
    }
    if (Object.keys(regel).length === 0) continue;
    if (r.d3 && regel.fylltype === undefined && !(side.innst && r.gruppe && side.innst.grupper[r.gruppe].fylltype)) {
      const f = foretrukketFylltype();
      if (f) regel.fylltype = f;
    }
    regler[r.navn] = regel;
  }
  return regler;
}

async function trykkImport() {
  const k = kart;
  if (!k) return;
  if (k.georef && k.georef.status === 'conflict') {
    lesProsjektGeoref();
    return;
  }
  const grupper = gruppeflagg(k);
  const regler = lagregler(k);
  const importert = Object.keys(importertMap());
  if (importert.length === 0) {
    kjorImport(k.pakke, grupper, regler, false, []);
    return;
  }
  let sporsmal;
  let valg;
  if (importert.length === 1 && importert[0] === String(k.pakke.id)) {
    sporsmal = 'This map is already in this Archicad project. Replace the earlier import, or place another copy?';
    valg = [['erstatt', 'Replace existing', true], ['ny', 'Import another copy'], ['avbryt', 'Cancel']];
  } else {
    const navn = importert.map((id) => {
      const p = side.listePakker.find((x) => String(x.id) === id);
      return p ? '\u201c' + p.navn + '\u201d' : 'another map';
    });
    sporsmal = navn.join(' and ') + ' is already imported in this project. Replace the imported map content, or add this map too?';
    valg = [['erstatt', 'Replace imported maps', true], ['ny', 'Add this map too'], ['avbryt', 'Cancel']];
  }
  const svar = await sporBruker(sporsmal, valg);
  if (kart !== k) return;
  if (svar === 'erstatt') kjorImport(k.pakke, grupper, regler, true, importert);
  else if (svar === 'ny') kjorImport(k.pakke, grupper, regler, false, []);
}

async function kjorImport(pakke, grupper, lagRegler, ryddForrige, erstattIds) {
  const k = kart;
  if (!k || k.forbereder || k.forbererSystem || k.origoFeil || !k.georef || k.georef.status === 'conflict') return;
  const gyldig = ta('visning');
  const frosset = {
    origo: k.origo ? { ...k.origo } : null,
    epsg: epsgIBruk(k),
    innst: JSON.parse(JSON.stringify(side.innst || STANDARD_INNSTILLINGER())),
    tekstur: k.tekstur,
  };
  k.forbereder = true;
  oppdaterImportKnapp();
  tegnFakta();
  try {
    const svar = await bro().vurderProsjekt(pakke, frosset.epsg, origoSomTall(k));
    if (!gyldig() || kart !== k) return;
    if (!erObj(svar) || svar.status === 'conflict') {
      k.forbereder = false;
      k.georef = erObj(svar) ? svar : { status: 'conflict', harOrigo: null, melding: 'Could not read the project reference. Open the map again.' };
      tegnAdvarsler();
      tegnFakta();
      oppdaterImportKnapp();
      return;
    }
    if (svar.epsg !== null && svar.epsg !== undefined && String(svar.epsg) !== String(pakke.epsg) && !k.uttrykk.muligheter) {
      k.forbereder = false;
      k.georef = { ...svar, status: 'conflict', melding: 'The project coordinate system cannot be prepared right now. Reopen the map when connected.' };
      tegnAdvarsler();
      oppdaterImportKnapp();
      return;
    }
    if (svar.epsg !== null && svar.epsg !== undefined) {
      k.uttrykk.valgt = svar.epsg;
      frosset.epsg = svar.epsg;
    }
    frosset.forutsetning = svar.forutsetning;
    k.forbereder = false;
    const eksportId = await sikreUttrykk(pakke);
    if (eksportId === 'avbrutt' || !gyldig() || kart !== k) return;
    startImport(pakke, grupper, lagRegler, ryddForrige, erstattIds, eksportId, frosset);
  } catch (feil) {
    k.forbereder = false;
    oppdaterImportKnapp();
    // A request made stale by a project change shows nothing.
    if (!gyldig() || (feil && feil.kode === 'avbrutt')) return;
    visFeil((feil && feil.kode) || 'georef', feil && feil.message);
  }
}

// ---- Another coordinate system ---------------------------------------------

function stoppVenting() {
  if (kart && kart.venter) {
    kart.venter.stoppet = true;
    clearTimeout(kart.venter.timer);
    kart.venter = null;
    kart.forbererSystem = false;
    kart.systemStatus = '';
  }
}

function eksportRad(m, epsg) {
  const rader = erObj(m) && Array.isArray(m.eksporter) ? m.eksporter.filter(erObj) : [];
  return rader.filter((r) => String(r.epsg) === String(epsg)).pop() || null;
}

/** null for the map's own system, an export id once prepared, or "avbrutt". */
async function sikreUttrykk(pakke) {
  const k = kart;
  const valgt = k.uttrykk.valgt;
  if (valgt === null || valgt === undefined || String(valgt) === String(pakke.epsg)) return null;
  const forRad = eksportRad(k.uttrykk.muligheter, valgt);
  if (forRad && forRad.status === 'ferdig') return String(forRad.id);
  const vent = { stoppet: false, timer: null };
  k.venter = vent;
  k.forbererSystem = true;
  const etikett = systemNavn(k, valgt) || 'EPSG:' + valgt;
  k.systemStatus = '\u201c' + etikett + '\u201d is being prepared for this map \u2014 usually under a minute. The import starts by itself.';
  oppdaterImportKnapp();
  tegnFakta();
  const start = Date.now();
  const ferdig = (verdi, feiltekst) => {
    if (vent.stoppet) return 'avbrutt';
    k.venter = null;
    k.forbererSystem = false;
    k.systemStatus = feiltekst ? feiltekst + ' You can try the import again, or pick another system.' : '';
    if (verdi && typeof verdi === 'object' && Array.isArray(verdi.origo)) k.eksportOrigo = verdi.origo;
    tegnFakta();
    oppdaterImportKnapp();
    return feiltekst ? 'avbrutt' : String(verdi.id);
  };
  try {
    if (!forRad || forRad.status === 'feilet') {
      const b = await bro().eksportBestill(pakke.id, valgt);
      if (vent.stoppet) return 'avbrutt';
      const rad = erObj(b) && erObj(b.eksport) ? b.eksport : null;
      if (rad && rad.status === 'ferdig') return ferdig(rad);
      if (rad && rad.status === 'feilet') return ferdig(null, typeof rad.feil === 'string' && rad.feil ? rad.feil : 'This coordinate system could not be prepared.');
    }
    // One question at a time: the next starts 3 s after the previous answer.
    for (;;) {
      await new Promise((r) => { vent.timer = setTimeout(r, VENT_MELLOM_MS); });
      if (vent.stoppet) return 'avbrutt';
      const m = await bro().eksportMuligheter(pakke.id);
      if (vent.stoppet) return 'avbrutt';
      const rad = eksportRad(m, valgt);
      if (rad && rad.status === 'ferdig') return ferdig(rad);
      if (rad && rad.status === 'feilet') {
        return ferdig(null, typeof rad.feil === 'string' && rad.feil ? rad.feil : 'This coordinate system could not be prepared.');
      }
      if (Date.now() - start >= VENT_INNTIL_MS) {
        return ferdig(null, 'The import is taking longer than usual: the map is still being prepared. Try again in a few minutes.');
      }
    }
  } catch (feil) {
    if (vent.stoppet) return 'avbrutt';
    console.warn('[skarvlin] eksport:', feil && feil.message);
    return ferdig(null, 'This coordinate system could not be prepared.');
  }
}

// ---- The import journey ----------------------------------------------------

function lesTider() {
  const v = lesLager('sk-import-ytelse-v2');
  return erObj(v) && v.versjon === 2 && Array.isArray(v.prover) ? v.prover.filter(erObj) : [];
}

function lagreTid(pakkeId, elementer, sekunder) {
  if (!(elementer > 0) || !(sekunder >= 8 && sekunder <= 3600)) return;
  const prover = [...lesTider(), { pakkeId: String(pakkeId), elementer, sekunder: Math.round(sekunder * 10) / 10 }].slice(-8);
  skrivLager('sk-import-ytelse-v2', { versjon: 2, prover });
}

const klem = (v) => Math.max(20, Math.min(1800, v));

function beregnImportEstimat(pakke) {
  const n = typeof pakke.elementer === 'number' && pakke.elementer > 0 ? pakke.elementer : null;
  const base = n === null ? 75 : 22 + 0.0048 * n;
  const prover = lesTider().filter((s) => s.elementer > 0 && s.sekunder > 0);
  const egne = prover.filter((s) => s.pakkeId === String(pakke.id)).slice(-3);
  if (egne.length > 0) {
    const vekter = egne.map((_, i) => i + 1 + (3 - egne.length));
    const sum = vekter.reduce((a, b) => a + b, 0);
    return klem(egne.reduce((a, s, i) => a + s.sekunder * vekter[i], 0) / sum);
  }
  if (n === null || prover.length === 0) return klem(base);
  let vekt = 0;
  let sum = 0;
  for (const s of prover) {
    const r = n / s.elementer;
    const w = 1 / (1 + Math.abs(Math.log(r)));
    sum += w * s.sekunder * (0.35 + 0.65 * r);
    vekt += w;
  }
  return klem(0.12 * base + 0.88 * (sum / vekt));
}

function modellertImportProsent(t, e) {
  const q = t / Math.max(1, e);
  if (q <= 1) return 2 + 90 * q;
  return Math.min(97, 92 + 5 * (1 - Math.exp(-1.5 * (q - 1))));
}

let reise = null;

function startImport(pakke, valgOverstyr, lagRegler, ryddForrige, erstattIds, eksportId, frosset) {
  const fr = frosset || {};
  const innst = fr.innst || side.innst || STANDARD_INNSTILLINGER();
  const tema = tilTemaInnstillinger(innst);
  if (valgOverstyr) {
    for (const g of GRUPPER) {
      if (valgOverstyr[g.id] === undefined) continue;
      for (const [t] of g.tema) if (tema.tema[t]) tema.tema[t].pa = valgOverstyr[g.id];
    }
  }
  const last = { ...tema };
  const tekstur = fr.tekstur !== undefined ? fr.tekstur : (kart && kart.pakke === pakke ? kart.tekstur : standardTekstur(pakke));
  if (teksturValg(pakke).length === 2 && tekstur) last.tekstur_art = tekstur;
  if (lagRegler && Object.keys(lagRegler).length > 0) last.lag = lagRegler;
  last.rydd_forrige = ryddForrige === true;
  last.pakke_id = pakke.id;
  if (ryddForrige === true && Array.isArray(erstattIds)) last.erstatt_ids = [...erstattIds];
  if (eksportId !== null && eksportId !== undefined) last.eksport_id = String(eksportId);
  const origo = fr.origo !== undefined ? fr.origo : (kart && kart.pakke === pakke ? kart.origo : null);
  if (origo) {
    last.origo_ost = String(origo.ost);
    last.origo_nord = String(origo.nord);
  }
  if (typeof fr.forutsetning === 'string' && fr.forutsetning !== '') last.prosjekt_ref = fr.forutsetning;

  // "Try again" repeats this attempt's own choices against a fresh project reference.
  const gjenta = { pakke, valgOverstyr, lagRegler, ryddForrige, erstattIds, eksportId,
    frosset: { origo, epsg: fr.epsg, innst, tekstur } };

  const r = {
    pakke, start: Date.now(), estimat: beregnImportEstimat(pakke), gulv: 0, vist: 2, sist: 2, plan: null,
    bygget: 0, behandlet: 0, visninger: {}, advarsel: [], hoppet: 0, georef: null, lagkomb: null, ferdig: false,
    erstatt: ryddForrige === true && Array.isArray(erstattIds) ? erstattIds.map(String) : [],
    // What the page decided about the placement, for the receipt when the
    // import reports none.
    plassering: { epsg: fr.epsg ?? null, origo, harOrigo: kart && kart.pakke === pakke && kart.georef ? kart.georef.harOrigo : null },
  };
  reise = r;
  $('imp-tittel').textContent = 'Bringing \u201c' + pakke.navn + '\u201d into Archicad';
  $('imp-stor').hidden = true;
  const avbryt = $('imp-avbryt');
  let api;
  try {
    api = bro();
  } catch (feil) {
    visFeil('nedlasting', feil.message);
    return;
  }
  avbryt.hidden = !api.kan('avbrytImport');
  avbryt.disabled = false;
  avbryt.textContent = 'Cancel the import';
  settOpptatt(true);
  vis('import');
  tegnReise(r, 2);
  r.timer = setInterval(() => oppdaterReise(r), 400);

  const slutt = () => {
    r.ferdig = true;
    clearInterval(r.timer);
    if (r.fjern) r.fjern();
    settOpptatt(false);
  };
  r.fjern = leggTilMottaker((h) => {
    // The id is known once importer() answers; an event that comes before
    // that carries the adapter's current import id.
    const id = r.id || (typeof api.gjeldendeImport === 'function' ? api.gjeldendeImport() : null);
    if (r.ferdig || !h || h.request_id === undefined || id === null || String(h.request_id) !== String(id)) return false;
    switch (h.type) {
      case 'fase': {
        const gulv = { nedlasting: 3, kobler_til: 5, klargjor: 8, bygger: 10 }[h.kode];
        r.gulv = Math.max(r.gulv, gulv === undefined ? 3 : gulv);
        break;
      }
      case 'import_plan':
        if (typeof h.total === 'number') r.plan = h.total;
        if (r.plan > 20000) $('imp-stor').hidden = false;
        break;
      case 'progress': {
        const antall = Number(h.antall) || 0;
        r.bygget += antall;
        r.behandlet += h.behandlet !== undefined ? Number(h.behandlet) || 0 : antall;
        r.gulv = Math.max(r.gulv, r.plan ? Math.min(94, 12 + 82 * r.behandlet / r.plan) : Math.min(90, 12 + r.bygget / 250));
        break;
      }
      case 'visning':
        r.visninger[typeof h.navn === 'string' && h.navn ? h.navn : 'Skarvlin 3D'] = h;
        r.gulv = Math.max(r.gulv, 97);
        break;
      case 'advarsel':
        for (const t of [].concat(h.tema || [])) if (TEMANAVN[t]) r.advarsel.push(t);
        break;
      case 'hoppet':
        r.hoppet += Number(h.antall) || 0;
        break;
      case 'georef':
        r.georef = h;
        break;
      case 'lagkomb':
        r.lagkomb = h;
        break;
      case 'info':
      case 'task':
        console.info('[skarvlin] ' + h.type + ':', h.melding ?? '');
        break;
      case 'done':
        slutt();
        importFerdig(r, h);
        return true;
      case 'error':
        slutt();
        side.forsokIgjen = () => forsokImportIgjen(gjenta);
        if (h.modell_endret === true) {
          // The import may have left elements: the next import of this map asks before replacing.
          lesProsjektKart();
        }
        visFeil(typeof h.kode === 'string' && h.kode ? h.kode : 'ukjent', h.melding,
          typeof h.request_id === 'string' ? h.request_id : undefined, h.modell_endret === true);
        return true;
      default:
        break;
    }
    oppdaterReise(r);
    return true;
  });
  api.importer(pakke.id, last).then((id) => {
    r.id = String(id);
  }, (feil) => {
    slutt();
    side.forsokIgjen = () => forsokImportIgjen(gjenta);
    visFeil((feil && feil.kode) || 'nedlasting', feil && feil.message);
  });
}

async function forsokImportIgjen(g) {
  let svar;
  const gyldig = ta('prosjekt', 'sesjon');
  try {
    svar = await bro().vurderProsjekt(g.pakke, g.frosset.epsg, g.frosset.origo ? [Number(g.frosset.origo.ost), Number(g.frosset.origo.nord)] : null);
  } catch (feil) {
    // A check made stale by a project change is no failure: back to the list.
    if (!gyldig() || (feil && feil.kode === 'avbrutt')) {
      console.warn('[skarvlin] ny plasseringskontroll avbrutt:', feil && feil.message);
      tilbakeTilListe();
      return;
    }
    visFeil((feil && feil.kode) || 'georef', feil && feil.message);
    return;
  }
  if (!gyldig()) {
    tilbakeTilListe();
    return;
  }
  if (!erObj(svar) || svar.status === 'conflict') {
    visFeil('georef', erObj(svar) ? svar.melding : 'no placement answer');
    return;
  }
  startImport(g.pakke, g.valgOverstyr, g.lagRegler, g.ryddForrige, g.erstattIds, g.eksportId,
    { ...g.frosset, forutsetning: svar.forutsetning });
}

function kapittel(prosent) {
  let i = 0;
  for (let j = 0; j < KAPITLER.length; j += 1) if (prosent >= KAPITLER[j][0]) i = j;
  return i;
}

function oppdaterReise(r) {
  if (r.ferdig || reise !== r) return;
  const t = (Date.now() - r.start) / 1000;
  const modell = modellertImportProsent(t, r.estimat);
  r.sist = Math.max(2, Math.min(96, Math.max(r.gulv, modell)));
  r.vist = Math.max(r.vist, r.gulv, modell);
  tegnReise(r, r.vist);
}

function tegnReise(r, prosent) {
  const p = Math.min(99, Math.floor(prosent));
  const i = kapittel(prosent);
  const [, , fase, tittel, forklaring] = KAPITLER[i];
  $('imp-fase').textContent = fase;
  $('imp-kapittel').textContent = tittel;
  $('imp-forklaring').textContent = forklaring;
  $('imp-bar').style.width = p + '%';
  $('imp-prosent').textContent = p + '%';
  $('imp-bar-ramme').setAttribute('aria-valuenow', String(p));
  for (const [j, li] of [...$('imp-steg').children].entries()) {
    li.classList.toggle('gjort', j < i);
    li.classList.toggle('naa', j === i);
  }
  const t = (Date.now() - r.start) / 1000;
  const igjen = r.estimat - t;
  let tid;
  if (t > r.estimat || prosent >= 94) tid = 'Finishing up\u2026';
  else if (igjen < 20 && prosent >= 82) tid = 'Almost there\u2026';
  else if (igjen < 70) tid = 'Less than a minute';
  else tid = 'About ' + Math.max(1, Math.round(igjen / 60)) + ' min remaining';
  $('imp-tid').textContent = tid;
  const antall = typeof r.pakke.elementer === 'number' ? r.pakke.elementer : r.plan;
  $('imp-stegtekst').textContent = antall
    ? 'Step ' + (i + 1) + ' of 8 \u00b7 ~' + fmtTall(antall) + ' source features'
    : 'Step ' + (i + 1) + ' of 8 \u00b7 Building editable Archicad content';
}

function varighet(s) {
  const hele = Math.max(1, Math.round(s));
  if (hele < 60) return hele + ' sec';
  return Math.floor(hele / 60) + ' min ' + String(hele % 60).padStart(2, '0') + ' sec';
}

function flertall(n, en, flere) {
  return n === 1 ? en : flere;
}

async function importFerdig(r, h) {
  const p = r.pakke;
  const sekunder = (Date.now() - r.start) / 1000;
  const elementer = typeof p.elementer === 'number' && p.elementer > 0 ? p.elementer : r.plan || r.behandlet;
  lagreTid(p.id, elementer, sekunder);
  for (const id of r.erstatt) fjernImportert(id);
  merkImportert(p.id);
  lesProsjektKart();
  fyllKvittering(r, h, sekunder);
  // Complete the bar from where the story was.
  const fra = Math.max(2, Math.min(96, r.sist));
  const varig = Math.max(750, Math.min(1600, 700 + (100 - fra) * 20));
  const rolig = matchMedia('(prefers-reduced-motion: reduce)').matches;
  if (!rolig) {
    const t0 = Date.now();
    await new Promise((resolve) => {
      const steg = () => {
        const x = Math.min(1, (Date.now() - t0) / varig);
        const v = fra + (100 - fra) * (1 - Math.pow(1 - x, 4));
        $('imp-bar').style.width = v + '%';
        $('imp-prosent').textContent = (x >= 1 ? 100 : Math.min(99, Math.floor(v))) + '%';
        if (x >= 1) resolve();
        else setTimeout(steg, 16);
      };
      steg();
    });
  }
  $('imp-bar').style.width = '100%';
  $('imp-prosent').textContent = '100%';
  $('imp-bar-ramme').setAttribute('aria-valuenow', '100');
  $('imp-tid').textContent = 'Complete';
  await venteMs(220);
  if (reise === r) vis('ferdig');
}

function origoTekst(g) {
  const e = Number(g.ost ?? (Array.isArray(g.nullpunkt) ? g.nullpunkt[0] : NaN));
  const n = Number(g.nord ?? (Array.isArray(g.nullpunkt) ? g.nullpunkt[1] : NaN));
  if (!Number.isFinite(e) || !Number.isFinite(n)) return null;
  return 'origin ' + fmtTall(Math.round(e)) + ' E / ' + fmtTall(Math.round(n)) + ' N';
}

function fyllKvittering(r, h, sekunder) {
  const p = r.pakke;
  const total = Number(h.total) || 0;
  $('kv-tittel').textContent = p.navn + ' is ready';
  $('kv-antall').textContent = fmtTall(total) + flertall(total, ' element', ' elements');
  $('kv-plassert').textContent = fmtTall(total) + flertall(total, ' element', ' elements') + ' placed';
  $('kv-tid').textContent = varighet(sekunder);
  const sted = $('kv-sted');
  sted.classList.remove('feilet');
  const g = r.georef;
  if (g) {
    const crs = typeof g.crs === 'string' && g.crs ? g.crs : null;
    const o = origoTekst(g);
    const del = (...x) => x.filter(Boolean).join(' \u00b7 ');
    switch (g.modus) {
      case 'satt': sted.textContent = crs || o ? del(crs, o) : 'Project georeferencing set'; break;
      case 'uendret': sted.textContent = (crs || 'Project georeferencing') + ' \u00b7 already matched'; break;
      case 'rebasert': sted.textContent = del(crs, 'project origin kept', o); break;
      case 'satt_paa_nytt': sted.textContent = del(crs, 'georeferencing updated for this map', o); break;
      case 'feilet':
        sted.textContent = 'Automatic georeferencing failed. The geometry is still placed on its correct coordinates.';
        sted.classList.add('feilet');
        break;
      default: sted.textContent = crs || '';
    }
  } else {
    const pl = r.plassering || {};
    const deler = [];
    if (pl.epsg !== null && pl.epsg !== undefined && String(pl.epsg) !== '') deler.push('EPSG:' + pl.epsg);
    if (pl.harOrigo === true) deler.push('project origin kept');
    else if (pl.origo) deler.push(origoTekst(pl.origo));
    sted.textContent = deler.filter(Boolean).join(' \u00b7 ');
  }
  // Never an empty labelled row.
  const stedRad = sted.closest('.faktum');
  if (stedRad) stedRad.hidden = sted.textContent === '';
  const linjer = kildeAdvarsler(p, Array.isArray(p.advarsler_detaljer) && p.advarsler_detaljer.length ? null : r.advarsel);
  if (r.hoppet > 0) {
    linjer.push(fmtTall(r.hoppet) + flertall(r.hoppet, ' object', ' objects') + ' could not be built in Archicad and are missing from the model.');
  }
  if (linjer.length) linjer.push('The rest of the map is complete.');
  const adv = $('kv-advarsler');
  adv.textContent = linjer.join(' ');
  adv.hidden = linjer.length === 0;
  const vis = tom($('kv-visninger'));
  for (const navn of ['Skarvlin 3D', 'Skarvlin 2D']) {
    const v = r.visninger[navn];
    if (!v) continue;
    const d3 = navn === 'Skarvlin 3D';
    let tekst;
    if (v.modus === 'opprettet') tekst = 'New ' + navn + ' view' + (d3 ? ' \u00b7 opened with the map visible' : '');
    else if (v.modus === 'gjenbrukt') tekst = navn + ' view' + (d3 ? ' \u00b7 opened with the map visible' : ' \u00b7 updated');
    else if (v.modus === 'feilet') tekst = navn + ' could not be prepared. The map itself is ready.';
    else continue;
    vis.append(lag('li', { tekst }));
  }
  const k = r.lagkomb;
  if (k) {
    const vist = Array.isArray(k.vist_i) ? k.vist_i.map(String) : [];
    const renset = Number(k.renset) || 0;
    let tekst = null;
    if (vist.length > 0) {
      tekst = 'Shown in ' + (vist.length <= 3 ? vist.join(', ') : vist.slice(0, 2).join(', ') + ' + ' + (vist.length - 2) + ' more');
      if (renset > 0) tekst += ' \u00b7 kept out of your ' + renset + ' other combination' + (renset === 1 ? '' : 's');
    } else if (renset > 0) {
      tekst = 'Kept out of your ' + renset + ' layer combination' + (renset === 1 ? '' : 's') + ' \u2014 pick targets in Settings';
    }
    if (tekst) vis.append(lag('li', { tekst }));
  }
}

// ---- Removing a map ------------------------------------------------------------

async function fjernKart() {
  const k = kart;
  const p = k.pakke;
  const andre = Object.keys(importertMap()).filter((id) => id !== String(p.id)).length;
  let tekst = 'Remove \u201c' + p.navn + '\u201d from this Archicad project?';
  if (andre > 0) tekst += ' Its elements and layers are deleted. Your other imported ' + (andre === 1 ? 'map stays' : 'maps stay') + ' untouched.';
  else tekst += ' Its elements, layers and the Skarvlin views are deleted. Anything you drew yourself stays.';
  const svar = await sporBruker(tekst, [['ja', 'Remove the map', true], ['nei', 'Cancel']]);
  if (svar !== 'ja' || kart !== k) return;
  try {
    const r = await bro().fjernKart(p.id);
    fjernImportert(p.id);
    const n = Number(r && r.elementer) || 0;
    k.fjernStatus = n === 0 ? 'Nothing from this map was left in the project.'
      : 'Removed ' + fmtTall(n) + flertall(n, ' element', ' elements') + ' from the project.';
    if (kart === k) tegnFjern();
  } catch (feil) {
    visFeil('fjern', feil && feil.message);
  }
}

function kobleKart() {
  $('import-knapp').addEventListener('click', trykkImport);
  $('prosjekt-tilbake').addEventListener('click', () => oppdaterListe());
  $('imp-avbryt').addEventListener('click', () => {
    const k = $('imp-avbryt');
    k.disabled = true;
    k.textContent = 'cancelling\u2026';
    try {
      Promise.resolve(bro().avbrytImport()).catch(() => {});
    } catch {
      // no bridge left: the end still comes as an event, or never
    }
  });
  $('ferdig-liste').addEventListener('click', () => oppdaterListe());
  side.vedForlatProsjekt.push(stoppVenting);
}

if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', kobleKart);
else kobleKart();

Object.assign(window, {
  visProsjekt, lesProsjektGeoref, kjorImport, sikreUttrykk, startImport, beregnImportEstimat,
  modellertImportProsent, arkicadLagnavn, lesOrigofelt,
});
