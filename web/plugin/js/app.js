// The page's application script: the way to the bridge (`bro()`), the event
// entry the add-on calls, event dispatch, failure reports, and the frame of
// the page while its screens are being built.
'use strict';

const INGEN_BRO_TEKST = 'No host bridge (run inside ArchiCAD, or use ?demo=1 in a browser)';

const side = {
  bruker: null,
  mottakere: [],
  prosjektlyttere: [],
  tellere: { visning: 0, prosjekt: 0 },
  sisteFeilkode: null,
};

/**
 * The promise API. The host registers `skarvlinVert` only after the page has
 * loaded, so the adapter is made at the first call that finds the bridge.
 */
function bro() {
  if (window.skarvlinBro) return window.skarvlinBro;
  if (window.skarvlinVert) {
    window.skarvlinBro = byggNativAdapter(window.skarvlinVert, { erInnlogget: () => side.bruker !== null });
    return window.skarvlinBro;
  }
  throw new Error(INGEN_BRO_TEKST);
}

/** Adds an event receiver; returns the function that removes it again. */
function leggTilMottaker(fn) {
  side.mottakere.push(fn);
  return () => {
    const i = side.mottakere.indexOf(fn);
    if (i >= 0) side.mottakere.splice(i, 1);
  };
}

/** Runs `fn` when the open project changes; returns the remover. */
function vedProsjektendring(fn) {
  side.prosjektlyttere.push(fn);
  return () => {
    const i = side.prosjektlyttere.indexOf(fn);
    if (i >= 0) side.prosjektlyttere.splice(i, 1);
  };
}

/** Dispatches one event (a JSON text or an object). True when it was taken. */
function taHendelse(h) {
  let hendelse = h;
  if (typeof hendelse === 'string') {
    try {
      hendelse = JSON.parse(hendelse);
    } catch {
      return false;
    }
  }
  if (hendelse === null || typeof hendelse !== 'object' || Array.isArray(hendelse)) return false;
  const api = window.skarvlinBro || null;

  if (hendelse.request_id !== undefined && hendelse.request_id !== null) {
    const importId = api && typeof api.gjeldendeImport === 'function' ? api.gjeldendeImport() : null;
    if (importId === null || String(hendelse.request_id) !== importId) {
      return api && typeof api.motta === 'function' ? api.motta(hendelse) : false;
    }
    if (hendelse.type === 'ferdig') {
      // The engine ended without the native import's own final event.
      hendelse = { ...hendelse, type: 'error', kode: 'vert_prosess', melding: 'The import ended without a result.' };
    }
    if (hendelse.type === 'done' || hendelse.type === 'error' || hendelse.type === 'avbrutt') {
      api.avsluttImport(importId);
    }
  } else if (hendelse.type === 'prosjekt') {
    if (api && typeof api.avbrytAlle === 'function') api.avbrytAlle();
    for (const fn of [...side.prosjektlyttere]) {
      try {
        fn(hendelse);
      } catch (feil) {
        console.error('[skarvlin] prosjektlytter kastet:', feil && feil.message);
      }
    }
    return true;
  }

  for (const fn of [...side.mottakere]) {
    try {
      if (fn(hendelse) === true) return true;
    } catch (feil) {
      console.error('[skarvlin] mottaker kastet:', feil && feil.message !== undefined ? feil.message : feil);
    }
  }
  return false;
}

// The add-on's event call: one Base64 text of a UTF-8 JSON line.
window.__skHendelseB64 = function (b64) {
  try {
    const binaer = atob(String(b64));
    const bytes = new Uint8Array(binaer.length);
    for (let i = 0; i < binaer.length; i += 1) bytes[i] = binaer.charCodeAt(i);
    const tekst = new TextDecoder('utf-8', { fatal: true }).decode(bytes);
    console.debug('[skarvlin] hendelse: ' + tekst);
    taHendelse(tekst);
  } catch {
    // A corrupt event line is dropped.
  }
};

/**
 * Reports a failure of the page as a usage event: only a short code made
 * from the source and the error's kind, never its message or stack.
 */
function meldPanelfeil(kilde, feil) {
  try {
    let navn = null;
    if (feil !== null && feil !== undefined) {
      if (typeof feil === 'object' && typeof feil.name === 'string' && feil.name !== '') navn = feil.name;
      else if (feil.constructor && typeof feil.constructor.name === 'string') navn = feil.constructor.name;
    }
    if (!navn) navn = 'Error';
    const kode = (String(kilde) + '_' + navn).toLowerCase().replace(/[^a-z0-9_]+/g, '_').slice(0, 60);
    if (kode === side.sisteFeilkode) return;
    const vert = window.skarvlinVert;
    if (!vert || typeof vert.loggHendelse !== 'function') return;
    side.sisteFeilkode = kode;
    const svar = vert.loggHendelse(JSON.stringify({ type: 'panelfeil', utfall: 'feilet', feilkode: kode }));
    if (svar && typeof svar.catch === 'function') svar.catch(() => {});
  } catch {
    // The report must never become a failure of its own.
  }
}

window.addEventListener('error', (e) => meldPanelfeil('js', e.error !== undefined ? e.error : null));
window.addEventListener('unhandledrejection', (e) => meldPanelfeil('lovnad', e.reason));

// ---- Helpers of the screens ------------------------------------------------
// Every text that comes from outside (names, server texts, messages) goes in
// as text: elements are created and filled through textContent, never from
// markup, and no element carries an inline event handler.

const $ = (id) => document.getElementById(id);
const venteMs = (ms) => new Promise((r) => setTimeout(r, ms));
const SVG_NS = 'http://www.w3.org/2000/svg';

/** Creates an element with attributes, classes, text and children. */
function lag(tagg, egenskaper, ...barn) {
  const e = document.createElement(tagg);
  for (const [k, v] of Object.entries(egenskaper || {})) {
    if (v === undefined || v === null || v === false) continue;
    if (k === 'klasse') e.className = v;
    else if (k === 'tekst') e.textContent = String(v);
    else if (k === 'vedKlikk') e.addEventListener('click', v);
    else if (k === 'vedEndring') e.addEventListener('change', v);
    else if (k === 'vedInput') e.addEventListener('input', v);
    else if (k === 'verdi') e.value = String(v);
    else if (k === 'avkrysset') e.checked = Boolean(v);
    else if (k === 'deaktivert') e.disabled = Boolean(v);
    else if (/^on/i.test(k)) throw new Error('no inline handlers: ' + k);
    else e.setAttribute(k, v === true ? '' : String(v));
  }
  for (const b of barn.flat(Infinity)) {
    if (b === null || b === undefined || b === false) continue;
    e.append(b instanceof Node ? b : String(b));
  }
  return e;
}

/** An icon from the page's own symbol sheet. */
function ikon(navn, klasse) {
  const svg = document.createElementNS(SVG_NS, 'svg');
  svg.setAttribute('class', 'ikon' + (klasse ? ' ' + klasse : ''));
  svg.setAttribute('aria-hidden', 'true');
  const bruk = document.createElementNS(SVG_NS, 'use');
  bruk.setAttribute('href', '#i-' + navn);
  svg.appendChild(bruk);
  return svg;
}

/**
 * Before a part of the page is drawn anew: remembers the control inside it
 * that holds the focus, and answers a function that puts the focus on the
 * same control of the new drawing, so that a keyboard user stays in place.
 * While the control is gone (a check is running), the focus waits on the
 * part itself and returns to the control when a later drawing brings it back.
 */
function husketFokus(rot) {
  const nokkel = (e) => e.tagName + '|' + (e.id || e.getAttribute('aria-label')
    || (e.querySelector('.fold-tittel') || e).textContent.trim());
  const f = document.activeElement;
  let n = null;
  if (f === rot) n = rot.ventendeFokus || null;
  else if (f && rot.contains(f)) n = nokkel(f);
  if (!n) return () => {};
  return () => {
    const naa = document.activeElement;
    if (naa !== rot && rot.contains(naa)) return;
    const ny = [...rot.querySelectorAll('button, input, select, summary')].find((e) => nokkel(e) === n);
    if (ny) {
      rot.ventendeFokus = null;
      ny.focus({ preventScroll: true });
      return;
    }
    rot.ventendeFokus = n;
    if (!rot.hasAttribute('tabindex')) rot.setAttribute('tabindex', '-1');
    rot.focus({ preventScroll: true });
  };
}

function tom(e) {
  while (e.firstChild) e.removeChild(e.firstChild);
  return e;
}

/** Only these addresses are used as an image's source. */
const BILDEADRESSE = /^data:image\/(png|jpeg|webp);base64,[A-Za-z0-9+/]+=*$/;
function trygtBilde(v) {
  return typeof v === 'string' && BILDEADRESSE.test(v) ? v : null;
}

/** An address from a reply: "https://" or a server path, else the account page. */
function trygAdresse(v) {
  if (typeof v === 'string' && (v.startsWith('https://') || (v.startsWith('/') && !v.startsWith('//')))) return v;
  return '/min-side';
}

const tallformat = new Intl.NumberFormat('nb-NO', { maximumFractionDigits: 0 });
const fmtTall = (n) => tallformat.format(n);
const erObj = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);

// Local storage: a failure only loses the cached value.
function lesLager(nokkel) {
  try {
    const t = window.localStorage.getItem(nokkel);
    return t === null ? null : JSON.parse(t);
  } catch {
    return null;
  }
}
function lesLagerTekst(nokkel) {
  try {
    return window.localStorage.getItem(nokkel);
  } catch {
    return null;
  }
}
function skrivLager(nokkel, verdi) {
  try {
    window.localStorage.setItem(nokkel, typeof verdi === 'string' ? verdi : JSON.stringify(verdi));
  } catch {
    // the cached value is lost, nothing else
  }
}
function fjernLager(nokkel) {
  try {
    window.localStorage.removeItem(nokkel);
  } catch {
    // as above
  }
}

// Work counters: a read takes the counters that own it and throws its
// result away when one of them has moved on.
for (const n of ['visning', 'liste', 'sesjon', 'georef', 'prosjekt', 'prosjektlesing', 'kartlesing',
  'attributtlesing', 'settlesing']) {
  if (side.tellere[n] === undefined) side.tellere[n] = 0;
}
function hev(...navn) {
  for (const n of navn) side.tellere[n] += 1;
}
function ta(...navn) {
  const bilde = navn.map((n) => side.tellere[n]);
  return () => navn.every((n, i) => side.tellere[n] === bilde[i]);
}

/**
 * Makes a request, and makes it again when a project change rejected it
 * ("avbrutt") while `gyldig()` still holds, at most `ganger` more times.
 * Any other failure, and a rejection past the limit, is the caller's.
 */
async function spoerIgjenVedAvbrudd(kall, gyldig, ganger = Infinity) {
  for (let igjen = ganger; ; igjen -= 1) {
    try {
      return await kall();
    } catch (feil) {
      if (!(feil && feil.kode === 'avbrutt') || !gyldig() || igjen <= 0) throw feil;
    }
  }
}

Object.assign(side, {
  lokalModus: false,
  aktivKontoId: null,
  kontoValgLagret: false,
  listePakker: [],
  listeFraServer: false,
  sortering: 'nyest',
  sok: '',
  visningsmodus: lesLagerTekst('sk-visning') === 'liste' ? 'liste' : 'galleri',
  prosjektKey: null,
  prosjektKartIder: null,
  importMinne: {},
  utsnitt: {},
  utsnittSpurt: new Set(),
  opptatt: false,
  skjerm: null,
  rulling: {},
  forsokIgjen: null,
  dialogAapner: null,
  vedForlatProsjekt: [],
  listeVarsel: '',
});

// ---- Screens -----------------------------------------------------------

const DYBDE = { start: 0, login: 0, velkommen: 0, liste: 1, innstillinger: 1, hjelp: 1, feil: 1, foreldet: 1,
  prosjekt: 2, import: 3, ferdig: 4 };

function vises(navn) {
  const el = $('s-' + navn);
  if (!el) {
    console.warn('[skarvlin] ukjent skjerm: s-' + navn);
    return false;
  }
  return el.classList.contains('aktiv');
}

function vis(navn) {
  const ny = $('s-' + navn);
  if (!ny) {
    console.warn('[skarvlin] ukjent skjerm: s-' + navn);
    return;
  }
  const forrige = side.skjerm;
  // "Try again" belongs to the error screen it was offered on.
  if (navn !== 'feil') side.forsokIgjen = null;
  const rull = document.scrollingElement || document.documentElement;
  if (forrige === 'prosjekt' && navn !== 'prosjekt') {
    hev('visning');
    for (const fn of side.vedForlatProsjekt) fn();
  }
  if (forrige) side.rulling[forrige] = rull.scrollTop;
  if (forrige === null) delete document.body.dataset.retning;
  else {
    const a = DYBDE[forrige] ?? 0;
    const b = DYBDE[navn] ?? 0;
    document.body.dataset.retning = b > a ? 'dyp' : b < a ? 'tilbake' : 'side';
  }
  for (const s of document.querySelectorAll('section.skjerm')) s.classList.toggle('aktiv', s === ny);
  side.skjerm = navn;
  rull.scrollTop = side.rulling[navn] || 0;
  document.body.classList.toggle('innlogget', side.bruker !== null);
  document.body.classList.toggle('lokal', side.bruker === null && side.lokalModus);
  document.body.dataset.skjerm = navn;
  for (const k of document.querySelectorAll('[data-skjerm]')) {
    k.classList.toggle('valgt', k.dataset.skjerm === navn);
    if (k.dataset.skjerm === navn) k.setAttribute('aria-current', 'page');
    else k.removeAttribute('aria-current');
  }
  lukkKontomeny();
  lukkPennrutenett();
  oppdaterLukkeknapp();
  if (navn === 'innstillinger') visSelvoppdatering();
  if (navn !== forrige) {
    // The caller fills some screens (the map's own heading among them) right
    // after showing them, so the focus moves once that code has run.
    queueMicrotask(() => fokuserSkjerm(ny));
    kunngjorSkjerm(navn);
  }
}

/**
 * Puts the focus on a newly shown screen's heading (the screen itself when it
 * has none), so that keyboard and screen-reader users start at its top. A
 * focus the caller already put inside the screen, or an open question, wins.
 */
function fokuserSkjerm(skjerm) {
  if (!skjerm.classList.contains('aktiv') || !$('dialog').hidden) return;
  const aktiv = document.activeElement;
  if (aktiv && aktiv !== skjerm && skjerm.contains(aktiv)) return;
  const maal = skjerm.querySelector('h1') || skjerm;
  if (!maal.hasAttribute('tabindex')) maal.setAttribute('tabindex', '-1');
  maal.focus({ preventScroll: true });
}

/** The outcome screens are read out: the error with its advice, the receipt with its counts. */
function kunngjorSkjerm(navn) {
  const deler = navn === 'feil' ? ['feil-tittel', 'feil-rad', 'feil-ref']
    : navn === 'ferdig' ? ['kv-tittel', 'kv-antall', 'kv-tid'] : null;
  if (!deler) return;
  const tekst = deler.map((id) => $(id)).filter((e) => e && !e.hidden && e.textContent.trim())
    .map((e) => e.textContent.trim().replace(/([^.!?])$/, '$1.')).join(' ');
  // A new text node each time, so that the same message twice is read twice.
  $('kunngjoring').replaceChildren(document.createTextNode(tekst));
}

/** Navigation and the account menu are inert while an import runs. */
function settOpptatt(paa) {
  side.opptatt = paa;
  for (const id of ['hovednav', 'konto-knapp']) {
    const e = $(id);
    if (e) e.inert = paa;
  }
  document.body.classList.toggle('opptatt', paa);
}

function oppdaterLukkeknapp() {
  const vert = window.skarvlinVert;
  const kan = Boolean(vert && typeof vert.lukkPanel === 'function');
  for (const id of ['lukk-panel', 'ferdig-lukk']) {
    const k = $(id);
    if (k) k.hidden = !kan;
  }
}

function lukkPanel() {
  const vert = window.skarvlinVert;
  if (vert && typeof vert.lukkPanel === 'function') Promise.resolve(vert.lukkPanel()).catch(() => {});
}

function settStatus(tekst) {
  const el = $('status-tekst');
  if (el) el.textContent = tekst;
}

/** Opens a server path or address through the add-on. */
function apne(sti, medKonto) {
  const adresse = trygAdresse(sti);
  try {
    Promise.resolve(bro().apneEkstern(medKonto ? medKontoKontekst(adresse) : adresse)).catch(() => {});
  } catch {
    // no bridge: nothing to open with
  }
}

function medKontoKontekst(sti) {
  const i = sti.indexOf('#');
  const del = i >= 0 ? sti.slice(0, i) : sti;
  const anker = i >= 0 ? sti.slice(i) : '';
  const konto = side.aktivKontoId !== null ? side.aktivKontoId : 'personal';
  return del + (del.includes('?') ? '&' : '?') + 'sk_context=' + encodeURIComponent(konto) + anker;
}

// ---- In-page questions (never the browser's own dialogs) ---------------------

/**
 * Asks the user in the page. `valg` is a list of [key, text, primary?];
 * answers the chosen key, or null for Escape and outside clicks.
 */
function sporBruker(tekst, valg) {
  const boks = $('dialog');
  // A question asked while another is open hands the focus back where the first began.
  const aapner = boks.hidden ? document.activeElement : side.dialogAapner;
  lukkDialog(null);
  side.dialogAapner = aapner;
  return new Promise((resolve) => {
    const knapper = valg.map(([nokkel, etikett, hoved]) => lag('button', {
      type: 'button', klasse: hoved ? 'knapp hoved' : 'knapp', tekst: etikett, 'data-valg': nokkel,
      vedKlikk: () => lukkDialog(nokkel),
    }));
    tom(boks).append(lag('div', { klasse: 'dialog-kort', role: 'dialog', 'aria-modal': 'true', 'aria-labelledby': 'dialog-tekst' },
      lag('p', { klasse: 'dialog-tekst', id: 'dialog-tekst', tekst }), lag('div', { klasse: 'dialog-knapper' }, knapper)));
    boks.hidden = false;
    side.dialogSvar = resolve;
    (knapper.find((k) => k.classList.contains('hoved')) || knapper[0]).focus();
  });
}

function lukkDialog(svar) {
  const boks = $('dialog');
  if (!boks) return;
  const varApen = !boks.hidden;
  boks.hidden = true;
  tom(boks);
  const aapner = side.dialogAapner;
  side.dialogAapner = null;
  if (varApen && aapner && aapner.isConnected && typeof aapner.focus === 'function') aapner.focus();
  const r = side.dialogSvar;
  side.dialogSvar = null;
  if (r) r(svar);
}

/** Tab and Shift+Tab go round the open question's buttons and never leave it. */
function holdFokusIDialog(e) {
  const boks = $('dialog');
  if (e.key !== 'Tab' || boks.hidden) return;
  const mulige = [...boks.querySelectorAll('button, input, select, textarea, [tabindex]:not([tabindex="-1"])')]
    .filter((el) => !el.disabled && el.getClientRects().length > 0);
  if (mulige.length === 0) return;
  const i = mulige.indexOf(document.activeElement);
  const neste = e.shiftKey ? (i <= 0 ? mulige.length - 1 : i - 1) : (i < 0 || i === mulige.length - 1 ? 0 : i + 1);
  e.preventDefault();
  mulige[neste].focus();
}

// ---- Start-up, sign-in and sign-out ---------------------------------------

async function ventPaaBro() {
  for (let i = 0; i < 30; i += 1) {
    if (window.skarvlinBro || window.skarvlinVert) return true;
    await venteMs(100);
  }
  return Boolean(window.skarvlinBro || window.skarvlinVert);
}

/** The e-mail in a sign-in token, for display only; never trusted. */
function epostFraNokkel(nokkel) {
  try {
    const del = String(nokkel).split('.')[1];
    if (!del) return '';
    let b64 = del.replace(/-/g, '+').replace(/_/g, '/');
    while (b64.length % 4) b64 += '=';
    const binaer = atob(b64);
    const bytes = Uint8Array.from(binaer, (c) => c.charCodeAt(0));
    const o = JSON.parse(new TextDecoder().decode(bytes));
    return erObj(o) && typeof o.email === 'string' ? o.email : '';
  } catch {
    return '';
  }
}

async function start() {
  vis('start');
  oppdaterLukkeknapp();
  const funnet = await ventPaaBro();
  oppdaterLukkeknapp();
  if (!funnet) {
    settStatus(INGEN_BRO_TEKST);
    document.body.dataset.bro = 'ingen';
    if (side.bruker === null) vis('login');
    // A host that is slow to register the bridge still gets a working page.
    const vakt = setInterval(() => {
      if (!window.skarvlinBro && !window.skarvlinVert) return;
      clearInterval(vakt);
      oppdaterLukkeknapp();
      broKlar();
      if (side.bruker === null && !side.lokalModus) stilleInnlogging();
    }, 500);
    return;
  }
  broKlar();
  await stilleInnlogging();
}

function broKlar() {
  try {
    const api = bro();
    document.body.dataset.bro = 'klar';
    settStatus(api === window.skarvlinVertDemo ? 'Demo edition with sample data.' : 'Connected to Archicad.');
  } catch (feil) {
    settStatus(feil.message);
  }
}

/** Signs in silently with a stored token, else shows the sign-in screen. */
async function stilleInnlogging() {
  try {
    const api = bro();
    const nokkel = await api.hentLagretNokkel();
    if (nokkel) {
      const lagret = await lesLagretFil();
      const profil = lagret && erObj(lagret.profil) ? profilFraApi(lagret.profil) : null;
      side.bruker = profil || profilFraApi({ epost: epostFraNokkel(nokkel) });
      etterInnlogging();
      const gyldig = ta('sesjon');
      // A project change right after start rejects the request: it is asked
      // again, while the same session lasts.
      spoerIgjenVedAvbrudd(() => api.hentMeg(), gyldig).then(async (p) => {
        if (!p || !p.epost || side.bruker === null || !gyldig()) return;
        side.bruker = p;
        lesKontovalg();
        tegnKontomeny();
        if (vises('liste')) tegnPakker();
        await lagreProfil(p);
      }).catch(() => {
        // silent: the stored profile stands
      });
      return;
    }
  } catch (feil) {
    console.warn('[skarvlin] oppstart:', feil && feil.message);
  }
  if (side.bruker === null) vis('login');
}

/** Everything that follows a sign-in, a silent start or the choice of local maps. */
async function etterInnlogging(forListe) {
  hev('sesjon', 'visning');
  const gyldig = ta('sesjon');
  let api;
  try {
    api = bro();
  } catch {
    return;
  }
  $('last-opp').hidden = api.stotterKartfil !== true;
  $('last-opp-info').hidden = api.stotterKartfil !== true;
  await lesInnstillingerVedStart();
  if (!gyldig()) return;
  if (side.bruker) side.bruker = profilFraApi(side.bruker);
  lesKontovalg();
  await lastProsjektKey();
  if (!gyldig()) return;
  await lastAttributter();
  if (!gyldig()) return;
  byggInnstillinger();
  if (side.bruker) lastSett();
  tegnKontomeny();
  if (forListe) await forListe;
  if (!gyldig()) return;
  const liste = oppdaterListe();
  if (side.bruker) sjekkKanalVedOppstart();
  await liste;
}

function visningsnavn(b) {
  if (!b) return 'Account';
  if (b.navn) return b.navn;
  const e = typeof b.epost === 'string' ? b.epost.split('@')[0] : '';
  return e || 'Account';
}

async function loggInnMedNettleser() {
  const knapp = $('login-knapp');
  knapp.disabled = true;
  $('login-hint').textContent = 'Your browser is open. Finish signing in there…';
  try {
    const profil = await bro().loggInn();
    side.bruker = profil;
    side.lokalModus = false;
    tegnKontomeny();
    $('velkommen-tittel').textContent = 'Welcome back, ' + visningsnavn(profil);
    vis('velkommen');
    await etterInnlogging(venteMs(900));
    if (profil && profil.epost) await lagreProfil(profil);
  } catch (feil) {
    side.bruker = null;
    console.warn('[skarvlin] login:', feil && feil.message);
    $('login-hint').textContent = feil && feil.kode === 'bruk_nokkel'
      ? "Sign-in couldn't complete here. Use an access key instead."
      : "Sign-in didn't complete. Try again, or use an access key.";
    $('nokkel-boks').hidden = false;
    vis('login');
    $('nokkel-felt').focus();
  } finally {
    knapp.disabled = false;
  }
}

async function loggInnMedNokkel() {
  const felt = $('nokkel-felt');
  const nokkel = felt.value.trim();
  if (!nokkel) {
    felt.focus();
    return;
  }
  const knapp = $('nokkel-knapp');
  knapp.disabled = true;
  try {
    side.bruker = await bro().loggInnMedNokkel(nokkel);
    side.lokalModus = false;
    felt.value = '';
    await etterInnlogging();
  } catch (feil) {
    side.bruker = null;
    console.warn('[skarvlin] nokkel:', feil && feil.message);
    $('nokkel-hint').textContent = "The key wasn't accepted. Make sure you copied all of it, and try again.";
    felt.focus();
  } finally {
    knapp.disabled = false;
  }
}

function aapneLokalt() {
  side.lokalModus = true;
  side.bruker = null;
  etterInnlogging();
}

async function loggUt() {
  let api = null;
  try {
    api = bro();
  } catch {
    api = null;
  }
  // Nothing is dropped and no counter moves until the add-on has agreed: a
  // refused sign-out leaves the user exactly where they were.
  if (api) {
    const gyldigFoer = ta('sesjon');
    try {
      await api.loggUt();
    } catch (feil) {
      const tekst = String((feil && feil.message) || '');
      console.warn('[skarvlin] loggUt:', tekst);
      if (!gyldigFoer()) return;
      // The add-on says "en import kjorer" while an import is finishing.
      visMelding(/import/i.test(tekst) ? 'An import is finishing. Sign out again when it is done.'
        : "Sign-out didn't complete. Try again.");
      return;
    }
  }
  hev('sesjon', 'visning');
  const gyldig = ta('sesjon');
  if (api) api.avbrytAlle();
  for (const fn of side.vedForlatProsjekt) fn();
  fjernLager('sk-pakker');
  await glemProfil();
  glemSett();
  side.bruker = null;
  side.lokalModus = false;
  side.aktivKontoId = null;
  side.listePakker = [];
  $('nokkel-felt').value = '';
  $('nokkel-hint').textContent = '';
  $('login-hint').textContent = 'Your browser opens. Sign in the way you do on the website, and we continue here.';
  $('nokkel-boks').hidden = true;
  tegnKontomeny();
  vis('login');
}

/** A short notice at the bottom of the page that fades by itself. */
function visMelding(tekst) {
  const e = $('melding');
  e.textContent = tekst;
  e.hidden = false;
  clearTimeout(side.meldingTimer);
  side.meldingTimer = setTimeout(() => { e.hidden = true; }, 6000);
}

// ---- Accounts ------------------------------------------------------------

function kontoNokkel() {
  const b = side.bruker;
  return b ? 'sk-aktiv-konto:' + (b.id || b.epost || '') : null;
}

function lesKontovalg() {
  side.aktivKontoId = null;
  side.kontoValgLagret = false;
  const n = kontoNokkel();
  if (!n) return;
  const v = lesLagerTekst(n);
  if (v === null) return;
  side.kontoValgLagret = true;
  if (v !== 'personal' && side.bruker.orgs.some((o) => o.id === v)) side.aktivKontoId = v;
}

function velgKonto(id) {
  side.aktivKontoId = id;
  side.kontoValgLagret = true;
  const n = kontoNokkel();
  if (n) skrivLager(n, id === null ? 'personal' : id);
  tegnKontomeny();
  tegnPakker();
  const p = side.aapenPakke;
  if (vises('prosjekt') && p && side.innst && side.innst.vis_alle_kontoer === false && !p.lokal
    && (p.konto_id ?? null) !== id) oppdaterListe();
}

/** First choice: all server maps belong to one company of the profile. */
function forsteKontovalg() {
  if (!side.bruker || side.kontoValgLagret) return;
  const server = side.listePakker.filter((p) => !p.lokal);
  if (server.length === 0) return;
  const id = server[0].konto_id;
  if (id === null || !server.every((p) => p.konto_id === id)) return;
  if (!side.bruker.orgs.some((o) => o.id === id)) return;
  velgKonto(id);
}

function initialer(navn) {
  const ord = String(navn || '').trim().split(/\s+/).filter(Boolean);
  if (ord.length === 0) return '?';
  const forste = ord[0][0];
  const siste = ord.length > 1 ? ord[ord.length - 1][0] : '';
  return (forste + siste).toUpperCase();
}

function aktivKonto() {
  const b = side.bruker;
  if (!b || side.aktivKontoId === null) return null;
  return b.orgs.find((o) => o.id === side.aktivKontoId) || null;
}

function kontonavn() {
  const org = aktivKonto();
  return org ? org.navn : visningsnavn(side.bruker);
}

function tegnKontomeny() {
  const knapp = $('konto-knapp');
  const b = side.bruker;
  if (!b) {
    knapp.textContent = '\u2197';
    knapp.setAttribute('aria-label', 'Sign in');
    knapp.title = 'Sign in';
  } else {
    const navn = kontonavn();
    const tegn = initialer(navn);
    knapp.textContent = tegn;
    // The name holds the initials it shows, so that "click NA" finds it by voice too.
    knapp.setAttribute('aria-label', 'Account: ' + navn + ', ' + tegn);
    knapp.title = 'Account: ' + navn;
  }
  const meny = tom($('konto-meny'));
  if (!b) return;
  const rader = [];
  const rad = (id, tittel, under, valgt) => lag('button', {
    type: 'button', klasse: 'konto-rad' + (valgt ? ' valgt' : ''), role: 'menuitemradio',
    tabindex: '-1', 'aria-checked': valgt ? 'true' : 'false', vedKlikk: () => { velgKonto(id); lukkKontomeny(true); },
  }, lag('span', { klasse: 'initialer', tekst: initialer(tittel) }),
  lag('span', { klasse: 'konto-tekst' }, lag('strong', { tekst: tittel }), lag('small', { tekst: under })));
  if (b.orgs.length === 0) {
    rader.push(lag('div', { klasse: 'konto-hode', role: 'none' }, lag('span', { klasse: 'initialer', tekst: initialer(visningsnavn(b)) }),
      lag('span', { klasse: 'konto-tekst' }, lag('strong', { tekst: visningsnavn(b) }),
        lag('small', { tekst: b.epost || 'Personal account' }))));
  } else {
    rader.push(rad(null, 'Personal', b.epost ? 'Personal \u00b7 ' + b.epost : 'Personal', side.aktivKontoId === null));
    for (const o of b.orgs) {
      rader.push(rad(o.id, o.navn, 'Company \u00b7 ' + (o.rolle === 'admin' ? 'Admin' : 'Member'), side.aktivKontoId === o.id));
    }
  }
  const planId = side.aktivKontoId !== null ? side.aktivKontoId : (b.personkonto || 'personal');
  const plan = erObj(b.planer) ? b.planer[planId] : null;
  if (erObj(plan) && typeof plan.navn === 'string' && plan.navn) {
    let tekst = plan.navn;
    if (plan.ubegrenset === true) tekst += ' \u00b7 no monthly limit';
    else if (typeof plan.gjenstaar_km2 === 'number') {
      tekst += ' \u00b7 ' + (Math.round(plan.gjenstaar_km2 * 10) / 10).toFixed(1) + ' km\u00b2 left this month';
    }
    rader.push(lag('p', { klasse: 'konto-plan', role: 'none', tekst }));
  }
  const lenke = (tekst, sti) => lag('button', { type: 'button', klasse: 'konto-lenke', role: 'menuitem', tabindex: '-1',
    tekst, vedKlikk: () => { lukkKontomeny(true); apne(sti, true); } });
  rader.push(lag('hr'));
  if (b.orgs.length === 0) rader.push(lenke('Link a company', '/min-side#bedrift'));
  else if (side.aktivKontoId !== null) rader.push(lenke('Company settings', '/min-side#bedrift'));
  rader.push(lenke('Billing & receipts', '/min-side#fakturering'));
  rader.push(lenke('Account settings', '/min-side#konto'));
  rader.push(lag('button', { type: 'button', klasse: 'konto-lenke', role: 'menuitem', tabindex: '-1', id: 'logg-ut',
    tekst: 'Sign out', vedKlikk: () => { lukkKontomeny(true); loggUt(); } }));
  meny.append(...rader);
}

function lukkKontomeny(tilKnappen) {
  const m = $('konto-meny');
  const varApen = m && !m.hidden;
  if (m) m.hidden = true;
  const k = $('konto-knapp');
  if (k) k.setAttribute('aria-expanded', 'false');
  if (varApen && tilKnappen && k) k.focus();
}

const kontoValg = () => [...$('konto-meny').querySelectorAll('[role^="menuitem"]')];

/** Opens the account menu with the focus on its first item (or its last). */
function apneKontomeny(sist) {
  const m = $('konto-meny');
  const valg = kontoValg();
  if (valg.length === 0) return;
  m.hidden = false;
  $('konto-knapp').setAttribute('aria-expanded', 'true');
  (sist ? valg[valg.length - 1] : valg[0]).focus();
}

function kontoKnappTrykket() {
  if (!side.bruker) {
    side.lokalModus = false;
    vis('login');
    return;
  }
  if ($('konto-meny').hidden) apneKontomeny(false);
  else lukkKontomeny(false);
}

/** The menu's keys: arrows, Home and End move; Escape closes to the button; Tab leaves it closed. */
function kontomenyTast(e) {
  const valg = kontoValg();
  const i = valg.indexOf(document.activeElement);
  const flytt = (j) => {
    e.preventDefault();
    valg[(j + valg.length) % valg.length].focus();
  };
  if (e.key === 'ArrowDown') flytt(i + 1);
  else if (e.key === 'ArrowUp') flytt(i < 0 ? -1 : i - 1);
  else if (e.key === 'Home') flytt(0);
  else if (e.key === 'End') flytt(-1);
  else if (e.key === 'Escape') {
    e.preventDefault();
    e.stopPropagation();
    lukkKontomeny(true);
  } else if (e.key === 'Tab') lukkKontomeny(false);
}

function kontoKnappTast(e) {
  if (!side.bruker || (e.key !== 'ArrowDown' && e.key !== 'ArrowUp')) return;
  e.preventDefault();
  apneKontomeny(e.key === 'ArrowUp');
}

// ---- Maps in the open project -----------------------------------------------

/** The answer of a read that may fail, or null. */
async function stilleLes(fn) {
  try {
    return await fn();
  } catch {
    return null;
  }
}

async function lastProsjektKey() {
  const gyldig = ta('prosjekt');
  const info = await stilleLes(() => bro().hentProsjektInfo());
  if (!gyldig()) return;
  const tekst = (v) => (typeof v === 'string' && v !== '' ? v : null);
  side.prosjektKey = erObj(info) && info.utitlet !== true ? (tekst(info.sti) || tekst(info.navn)) : null;
  await lesProsjektKart();
}

async function lesProsjektKart() {
  hev('kartlesing');
  const gyldig = ta('prosjekt', 'kartlesing');
  const kart = await stilleLes(() => bro().prosjektKart());
  if (!gyldig()) return;
  side.prosjektKartIder = erObj(kart) && Array.isArray(kart.ider) ? kart.ider.map(String) : null;
}

function importTider() {
  if (side.prosjektKey === null) return side.importMinne;
  const alle = lesLager('sk-importert');
  return erObj(alle) && erObj(alle[side.prosjektKey]) ? alle[side.prosjektKey] : {};
}

function importertMap() {
  const tider = importTider();
  if (side.prosjektKartIder === null) return { ...tider };
  const ut = {};
  for (const id of side.prosjektKartIder) ut[id] = typeof tider[id] === 'string' ? tider[id] : true;
  return ut;
}

function endreImportTider(fn) {
  if (side.prosjektKey === null) {
    fn(side.importMinne);
    return;
  }
  const alle = lesLager('sk-importert');
  const ut = erObj(alle) ? alle : {};
  const egne = erObj(ut[side.prosjektKey]) ? ut[side.prosjektKey] : {};
  fn(egne);
  ut[side.prosjektKey] = egne;
  skrivLager('sk-importert', ut);
}

function merkImportert(pakkeId) {
  const id = String(pakkeId);
  endreImportTider((t) => { t[id] = new Date().toISOString(); });
  if (side.prosjektKartIder !== null && !side.prosjektKartIder.includes(id)) side.prosjektKartIder.push(id);
}

function fjernImportert(pakkeId) {
  const id = String(pakkeId);
  endreImportTider((t) => { delete t[id]; });
  if (side.prosjektKartIder !== null) side.prosjektKartIder = side.prosjektKartIder.filter((x) => x !== id);
}

function vedProsjektbytte() {
  hev('prosjekt', 'visning', 'georef');
  side.prosjektKey = null;
  side.prosjektKartIder = null;
  side.attributter = null;
  side.georef = null;
  for (const fn of side.vedForlatProsjekt) fn();
  const varKart = vises('prosjekt');
  if (window.skarvlinBro && typeof window.skarvlinBro.avbrytAlle === 'function') window.skarvlinBro.avbrytAlle();
  side.importMinne = {};
  if (side.bruker === null && !side.lokalModus) return;
  if (varKart) oppdaterListe();
  const gyldig = ta('prosjekt');
  lastProsjektKey().then(() => {
    if (!gyldig()) return;
    if (vises('liste')) tegnPakker();
    return lastAttributter().then(() => {
      if (gyldig() && vises('innstillinger')) byggInnstillinger();
    });
  }).catch(() => {});
}

// ---- My maps -----------------------------------------------------------------

const normaliser = (t) => String(t || '').normalize('NFD').replace(/[\u0300-\u036f]/g, '').toLowerCase().trim();
const norskSortering = new Intl.Collator('nb', { numeric: true, sensitivity: 'base' });

function cacheEier() {
  const b = side.bruker;
  return b ? (b.id || b.epost || null) : null;
}

async function oppdaterListe() {
  hev('liste');
  const gyldig = ta('liste', 'sesjon');
  const teller = () => gyldig() && vises('liste');
  vis('liste');
  side.listeVarsel = '';
  const cache = lesLager('sk-pakker');
  let harCache = false;
  if (erObj(cache) && cache.versjon === 2 && Array.isArray(cache.pakker) && cache.pakker.length > 0) {
    const egen = cacheEier() !== null && cache.eier === cacheEier();
    const pakker = cache.pakker.filter((p) => erObj(p) && (egen || p.lokal === true));
    if (pakker.length > 0) {
      harCache = true;
      side.listePakker = pakker;
      side.listeFraServer = egen;
      tegnPakker(true);
      fyllUtsnitt();
    }
  }
  if (!harCache) {
    side.listePakker = [];
    tegnVenter('Fetching your maps…');
    await venteMs(30);
    if (!teller()) return;
  }
  const api = bro();
  let pakker;
  try {
    pakker = await api.hentPakker();
  } catch (feil) {
    if (!teller()) return;
    if (feil && feil.kode === 'avbrutt') {
      // Made stale by a project change: ask again.
      oppdaterListe();
      return;
    }
    if (feil && feil.kode === 'token' && side.bruker) {
      loggUtEtterUtlopt();
      return;
    }
    if (harCache) {
      console.warn('[skarvlin] bakgrunns-oppdatering av lista feilet:', feil && feil.message);
      return;
    }
    visFeil((feil && feil.kode) || 'nett', feil && feil.message);
    return;
  }
  if (!teller()) return;
  if (pakker.reserveFeil && side.bruker) {
    // The signed-in list failed and only the maps on this computer came
    // back: say so, and keep the cached server list as it was.
    console.warn('[skarvlin] kontolista feilet, viser lokale kart:', pakker.reserveFeil.message);
    side.listeVarsel = "Couldn't reach your account. Showing the maps on this computer.";
    const serverCache = harCache && side.listeFraServer ? side.listePakker.filter((p) => !p.lokal) : [];
    side.listePakker = [...serverCache, ...pakker];
  } else {
    side.listePakker = [...pakker];
    side.listeFraServer = side.bruker !== null;
    skrivLager('sk-pakker', { versjon: 2, eier: cacheEier(), pakker: side.listePakker });
  }
  forsteKontovalg();
  tegnPakker(true);
  fyllUtsnitt();
}

/** A signed-in list refused for an expired session goes to sign-in. */
function loggUtEtterUtlopt() {
  side.bruker = null;
  fjernLager('sk-pakker');
  tegnKontomeny();
  visFeil('token');
}

function tegnVenter(tekst) {
  const innhold = tom($('liste-innhold'));
  innhold.append(lag('div', { klasse: 'liste-venter' }, lag('div', { klasse: 'laster', role: 'progressbar', 'aria-label': 'Loading' },
    lag('span')), lag('p', { klasse: 'status', tekst })));
}

function synligePakker() {
  const alle = side.innst ? side.innst.vis_alle_kontoer !== false : true;
  if (alle) return side.listePakker;
  return side.listePakker.filter((p) => p.lokal || (p.konto_id ?? null) === side.aktivKontoId);
}

function sorteringsTid(p) {
  const t = Date.parse(p.opprettet);
  if (!Number.isNaN(t)) return t;
  const d = Date.parse(p.dato);
  return Number.isNaN(d) ? 0 : d;
}

function sorter(pakker) {
  const liste = [...pakker];
  switch (side.sortering) {
    case 'eldst': return liste.sort((a, b) => sorteringsTid(a) - sorteringsTid(b));
    case 'navn': return liste.sort((a, b) => norskSortering.compare(a.navn, b.navn));
    case 'areal': return liste.sort((a, b) => (b.areal_daa ?? -1) - (a.areal_daa ?? -1));
    default: return liste.sort((a, b) => sorteringsTid(b) - sorteringsTid(a));
  }
}

function tidSiden(iso) {
  const t = Date.parse(iso);
  if (Number.isNaN(t)) return '';
  const naa = Date.now();
  const min = Math.floor((naa - t) / 60000);
  if (min < 2) return 'just now';
  if (min < 60) return min + ' min ago';
  const d = new Date(t);
  const i = new Date(naa);
  const to = (n) => String(n).padStart(2, '0');
  if (d.getFullYear() === i.getFullYear() && d.getMonth() === i.getMonth() && d.getDate() === i.getDate()) {
    return 'today ' + to(d.getHours()) + ':' + to(d.getMinutes());
  }
  return new Intl.DateTimeFormat('en-GB', { day: 'numeric', month: 'short' }).format(d);
}

function tegnPakker(ekteLasting) {
  const innhold = $('liste-innhold');
  if (!innhold) return;
  tom(innhold);
  $('liste-varsel').textContent = side.listeVarsel;
  $('liste-varsel').hidden = side.listeVarsel === '';
  innhold.classList.toggle('galleri', side.visningsmodus === 'galleri');
  innhold.classList.toggle('radliste', side.visningsmodus === 'liste');
  for (const k of document.querySelectorAll('[data-visning]')) {
    k.setAttribute('aria-pressed', k.dataset.visning === side.visningsmodus ? 'true' : 'false');
  }
  const synlige = synligePakker();
  const sok = normaliser(side.sok);
  const treff = sok === '' ? synlige : synlige.filter((p) => [p.navn, p.konto, p.nivaa, p.dato]
    .some((f) => normaliser(f).includes(sok)));
  if (side.listePakker.length === 0) {
    innhold.append(tomTilstand('Draw an area on skarvlin.no and order a map: it appears here, ready to import.',
      'Terrain, buildings, roads and property arrive as native Archicad elements, correctly placed.', true));
    return;
  }
  if (synlige.length === 0) {
    const server = side.listePakker.some((p) => !p.lokal);
    const konto = aktivKonto();
    innhold.append(tomTilstand('No maps for ' + (konto ? konto.navn : 'Personal') + ' yet.',
      server ? 'Choose another account above, or create a map on the website.'
        : 'Create one on the website, and it appears here ready to import.'));
    return;
  }
  if (treff.length === 0) {
    innhold.append(tomTilstand('No maps match \u201c' + side.sok.trim() + '\u201d.', ''));
    return;
  }
  const importert = importertMap();
  const iProsjekt = sorter(treff.filter((p) => importert[p.id] !== undefined));
  const ovrige = sorter(treff.filter((p) => importert[p.id] === undefined));
  const flereKontoer = new Set(synlige.filter((p) => !p.lokal).map((p) => p.konto_id ?? null)).size > 1;
  let indeks = 0;
  const kort = (p) => {
    const k = pakkekort(p, importert[p.id], flereKontoer);
    if (ekteLasting && !matchMedia('(prefers-reduced-motion: reduce)').matches) {
      k.classList.add('inn');
      k.style.animationDelay = Math.min(indeks, 8) * 22 + 'ms';
    }
    indeks += 1;
    return k;
  };
  if (iProsjekt.length > 0) {
    innhold.append(lag('h2', { klasse: 'seksjon-tittel', tekst: 'In this project' }),
      lag('div', { klasse: 'kortliste' }, iProsjekt.map(kort)));
    if (ovrige.length > 0) innhold.append(lag('h2', { klasse: 'seksjon-tittel', tekst: 'Your maps' }));
  }
  if (ovrige.length > 0) innhold.append(lag('div', { klasse: 'kortliste' }, ovrige.map(kort)));
}

function tomTilstand(tittel, tekst, figur) {
  const boks = lag('div', { klasse: 'tom-tilstand' });
  if (figur) boks.append(velkomstfigur());
  boks.append(lag('p', { klasse: 'tom-tittel', tekst: tittel }));
  if (tekst) boks.append(lag('p', { klasse: 'tom-tekst', tekst }));
  return boks;
}

function velkomstfigur() {
  const svg = document.createElementNS(SVG_NS, 'svg');
  svg.setAttribute('class', 'figur');
  svg.setAttribute('viewBox', '0 0 240 150');
  svg.setAttribute('aria-hidden', 'true');
  const bruk = document.createElementNS(SVG_NS, 'use');
  bruk.setAttribute('href', '#fig-velkommen');
  svg.appendChild(bruk);
  return svg;
}

/** The picture of a map: its preview, or an outline of its extent. */
function miniatyr(p) {
  const data = trygtBilde(side.utsnitt[p.id] !== undefined ? side.utsnitt[p.id] : p.utsnitt);
  const ramme = lag('div', { klasse: 'miniatyr', 'data-pakke': p.id });
  if (data) {
    const img = lag('img', { alt: '' });
    img.src = data;
    ramme.append(img);
    return ramme;
  }
  if (p.lokal && !p.sha) {
    ramme.append(ikon('mappe', 'stor'));
    return ramme;
  }
  const b = Array.isArray(p.bbox) && p.bbox.every(Number.isFinite) ? p.bbox : null;
  const svg = document.createElementNS(SVG_NS, 'svg');
  svg.setAttribute('viewBox', '0 0 100 70');
  svg.setAttribute('class', 'omriss');
  svg.setAttribute('aria-hidden', 'true');
  const r = document.createElementNS(SVG_NS, 'rect');
  let w = 56;
  let h = 40;
  if (b && b[2] > b[0] && b[3] > b[1]) {
    const f = Math.min(70 / (b[2] - b[0]), 50 / (b[3] - b[1]));
    w = (b[2] - b[0]) * f;
    h = (b[3] - b[1]) * f;
  }
  r.setAttribute('x', String(50 - w / 2));
  r.setAttribute('y', String(35 - h / 2));
  r.setAttribute('width', String(w));
  r.setAttribute('height', String(h));
  r.setAttribute('rx', '1.5');
  svg.appendChild(r);
  ramme.append(svg);
  return ramme;
}

function pakkekort(p, importert, visKonto) {
  const meta = [];
  if (p.dato) meta.push(p.dato);
  if (typeof p.areal_daa === 'number') meta.push(fmtTall(p.areal_daa) + ' daa');
  const detaljer = [];
  if (p.epsg !== null && p.epsg !== undefined) detaljer.push('EPSG:' + p.epsg);
  if (typeof p.elementer === 'number') detaljer.push('~' + fmtTall(p.elementer) + ' elements');
  let merke = null;
  if (importert !== undefined) {
    const siden = typeof importert === 'string' ? tidSiden(importert) : '';
    merke = lag('span', { klasse: 'merke-importert', tekst: '\u2713 Imported' + (siden ? ' ' + siden : '') });
  }
  return lag('button', { type: 'button', klasse: 'kort', 'data-id': p.id, vedKlikk: () => visProsjekt(p) },
    miniatyr(p),
    lag('span', { klasse: 'kort-tekst' },
      lag('span', { klasse: 'chips' }, lag('span', { klasse: 'chip', tekst: p.nivaa || 'Standard' }),
        p.lokal ? lag('span', { klasse: 'chip lokal', tekst: 'LOCAL' }) : null,
        visKonto && !p.lokal ? lag('span', { klasse: 'chip konto', tekst: p.konto }) : null),
      lag('span', { klasse: 'kort-navn', tekst: p.navn }),
      lag('span', { klasse: 'kort-meta', tekst: meta.join(' \u00b7 ') }),
      detaljer.length ? lag('span', { klasse: 'kort-detalj mono', tekst: detaljer.join(' \u00b7 ') }) : null,
      merke));
}

/** Asks once for the previews that the list left out. */
async function fyllUtsnitt() {
  const spek = [];
  const ider = [];
  for (const p of side.listePakker) {
    if (!p.utsnitt_utelatt || !p.sha || side.utsnittSpurt.has(p.id)) continue;
    side.utsnittSpurt.add(p.id);
    spek.push(p.id + ':' + p.sha);
    ider.push(p.id);
  }
  if (spek.length === 0) return;
  const gyldig = ta('sesjon');
  const tegn = (id, data) => {
    if (!gyldig()) return;
    side.utsnitt[id] = trygtBilde(data);
    for (const r of document.querySelectorAll('.miniatyr[data-pakke]')) {
      if (r.dataset.pakke !== String(id)) continue;
      const p = side.listePakker.find((x) => String(x.id) === String(id));
      if (p) r.replaceWith(miniatyr(p));
    }
  };
  let svar;
  try {
    svar = await bro().hentUtsnitt(spek, tegn);
  } catch {
    svar = null;
  }
  if (!erObj(svar) || Object.keys(svar).length === 0) {
    // Nothing came back: a later refresh asks again.
    for (const id of ider) if (!(id in side.utsnitt)) side.utsnittSpurt.delete(id);
  }
}

async function lastOppKart() {
  const api = bro();
  try {
    const sti = await api.velgKartfil();
    if (!sti) return;
    const pakke = await api.lokalImport(sti);
    await oppdaterListe();
    const id = erObj(pakke) ? pakke.id : null;
    const funnet = side.listePakker.find((p) => id !== null && p.id === id);
    if (funnet) visProsjekt(funnet);
  } catch (feil) {
    if (feil && feil.kode === 'avbrutt') {
      // Made stale by a project change: the engine may still have kept the
      // map, so the list is read again.
      console.warn('[skarvlin] opplasting avbrutt:', feil.message);
      oppdaterListe();
      return;
    }
    visFeil((feil && feil.kode) || 'lokal_ugyldig', feil && feil.message);
  }
}

// ---- The error screen ------------------------------------------------------

const FEILTEKSTER = {
  token: ['Your session has expired', "Sign in again and you're back on track."],
  avbrutt: ['Sign-in was cancelled', "Try again whenever you're ready."],
  login: ["Sign-in didn't complete", 'Try again. Your browser opens and guides you through.'],
  login_timeout: ['Sign-in took too long', 'Try again, and finish in the browser within five minutes.'],
  ac_nede: ["Can't find Archicad", 'Open a project in Archicad 29 and try again.'],
  tapir: ["The Archicad connection isn't responding", 'Check that the Skarvlin add-on is properly installed, then try again.'],
  nedlasting: ["The download didn't finish", 'Check your connection and try again. The map is safe on your account.'],
  nett: ["Can't reach Skarvlin", 'Check your connection and try again in a moment.'],
  integritet: ['The download was stopped as a precaution', 'Try again. If it keeps happening, contact us. The map is safe on your account.'],
  ukjent_pakke: ["Couldn't find this map", 'Refresh the list and try again.'],
  utdatert_pakke: ['This map is no longer supported', 'Build a new map with the current version of Skarvlin.'],
  nyere_pakke: ['This map needs a newer version of Skarvlin', 'Update the Skarvlin add-on, then import again. The map is safe on your account.'],
  lokal_ugyldig: ["The file couldn't be opened as a map", 'Pick the zip exactly as it was downloaded from Skarvlin, unchanged and still zipped.'],
  kilde: ["The map isn't ready yet", 'The delivery is still building. Try again in a few minutes.'],
  opptatt: ['One moment', 'A sign-in or import is already running. Try again shortly.'],
  vert_prosess: ['The import stopped unexpectedly', 'Try again. If it happens again, restart Archicad or install the latest Skarvlin version.'],
  vert_utdatert: ['Skarvlin needs to be reinstalled', 'Part of the installation is out of date. Install the latest Skarvlin version, then import again. Your maps are safe on your account.'],
  avbrutt_import: ['The import was cancelled', 'The import stopped. Any incomplete element changes were cancelled.'],
  georef: ["Couldn't set the project location", 'Nothing was imported and your project is untouched. Try again, or set the project location in Archicad first.'],
  georef_laast: ['The survey point is locked', 'Unlock the survey point in Archicad, then import again. Nothing was imported and your project is untouched.'],
  ressurs: ['The map resources could not be prepared', "Skarvlin could not store or verify the map's images or surfaces in this project. Try again. If it continues, restart Archicad."],
  opprydding: ['The import could not be fully cleaned up', 'Check the project before trying again. Some resources or changes may remain from the interrupted import.'],
  geometri: ["This map's geometry could not be imported", 'The import was cancelled. Check for a Skarvlin update before trying again. The map is safe on your account.'],
  kontrakt: ['This map could not be prepared for Archicad', 'Check for a Skarvlin update, then prepare the import again. The map is safe on your account.'],
  native: ['Archicad could not complete the import', 'The map is safe on your account. Use the error reference when reporting this problem.'],
  etterarbeid: ['The map was imported, but setup could not finish', 'Check the imported map before importing again. The project already contains changes from this import.'],
  ukjent: ['Something went wrong during the import', 'Try again. If it keeps happening, contact us. The map is safe on your account.'],
  fjern: ["Couldn't remove the map", 'The map is still in your project. Try again, or delete the Skarvlin layers in Archicad.'],
};

function visFeil(kode, melding, referanse, modellEndret) {
  if (melding !== undefined && melding !== null && melding !== '') {
    console.warn('[skarvlin] ' + kode + ': ' + melding);
  }
  const [tittel, rad] = Object.prototype.hasOwnProperty.call(FEILTEKSTER, kode) ? FEILTEKSTER[kode]
    : ['Something went wrong', 'Try again. Contact us if it continues.'];
  $('feil-tittel').textContent = tittel;
  $('feil-rad').textContent = modellEndret === true
    ? 'The project contains changes from this import. Check the imported map before importing again.' : rad;
  const ref = typeof referanse === 'string' && /^[A-Za-z0-9_-]{1,100}$/.test(referanse) ? referanse : null;
  $('feil-ref').textContent = ref ? 'Error reference: ' + ref : '';
  $('feil-ref').hidden = ref === null;
  $('feil-igjen').hidden = modellEndret === true || kode === 'opprydding';
  side.feilkode = kode;
  vis('feil');
}

async function forsokIgjen() {
  const knapp = $('feil-igjen');
  // A second click while the first attempt works does nothing.
  if (knapp.disabled) return;
  if (typeof side.forsokIgjen === 'function') {
    const fn = side.forsokIgjen;
    side.forsokIgjen = null;
    const tekst = knapp.textContent;
    knapp.disabled = true;
    knapp.setAttribute('aria-busy', 'true');
    knapp.textContent = 'Checking placement…';
    try {
      await fn();
    } finally {
      knapp.disabled = false;
      knapp.removeAttribute('aria-busy');
      knapp.textContent = tekst;
    }
    return;
  }
  tilbakeTilListe();
}

function tilbakeTilListe() {
  if (side.feilkode === 'token') {
    side.bruker = null;
    vis('login');
  } else if (side.bruker || side.lokalModus) oppdaterListe();
  else vis('login');
}

// ---- Version, updates, closing and uninstalling --------------------------------

const VERSJON = '0.10.1';

function lesTekstsvar(s) {
  if (erObj(s)) return s;
  if (typeof s === 'string' && s.startsWith('{')) {
    try {
      const o = JSON.parse(s);
      return erObj(o) ? o : null;
    } catch {
      return null;
    }
  }
  return null;
}

function settVersjonsrad(svar) {
  if (svar && typeof svar.installert === 'string' && svar.installert !== '') {
    $('om-versjon').textContent = 'Skarvlin for Archicad ' + svar.installert;
  }
}

async function sjekkKanalVedOppstart() {
  const gyldig = ta('sesjon');
  try {
    // Rejected by a project change: asked once more.
    const svar = lesTekstsvar(await spoerIgjenVedAvbrudd(() => bro().sjekkOppdatering(), gyldig, 1));
    if (!gyldig() || !svar) return;
    settVersjonsrad(svar);
    if (svar.foreldet !== true) return;
    let tekst = 'Installed ' + (typeof svar.installert === 'string' && svar.installert ? svar.installert : '?');
    if (svar.minimum !== undefined && svar.minimum !== null && svar.minimum !== '') tekst += ' \u00b7 required ' + svar.minimum;
    $('foreldet-versjon').textContent = tekst;
    side.foreldetUrl = trygAdresse(svar.url);
    vis('foreldet');
  } catch {
    // silent: the page works as before
  }
}

/**
 * The self-updater's status: a downloaded release waits for the next start.
 * A failed update is told unless `medFeilet` is false (while a check runs,
 * its "checking…" stands).
 */
async function visSelvoppdatering(medFeilet = true) {
  let api;
  try {
    api = bro();
  } catch {
    return false;
  }
  if (!api.kan('hentOppdatering')) return false;
  try {
    const s = lesTekstsvar(await api.valgfri('hentOppdatering', null));
    if (medFeilet && s && s.status === 'feilet' && typeof s.detalj === 'string' && s.detalj !== '') {
      tom($('oppdatering-status')).textContent = "The last update couldn't be installed: " + s.detalj;
      return false;
    }
    if (!s || s.status !== 'klar') return false;
    const v = typeof s.apx_klar === 'string' && s.apx_klar ? s.apx_klar : s.motor_klar;
    const status = tom($('oppdatering-status'));
    status.textContent = 'Version ' + v + ' is downloaded and ready \u2014 it takes over next time you start Archicad.';
    return true;
  } catch {
    return false;
  }
}

async function sjekkOppdateringManuelt() {
  const status = $('oppdatering-status');
  // The answer of an earlier check must not stand while this one runs.
  status.textContent = 'checking…';
  if (await visSelvoppdatering(false)) return;
  try {
    const svar = lesTekstsvar(await bro().sjekkOppdatering({ manuell: true }));
    tom(status);
    if (!svar) {
      status.textContent = "Couldn't check the version right now.";
      return;
    }
    settVersjonsrad(svar);
    if (svar.nyeste === true) {
      status.textContent = "You're on the latest version (" + (svar.installert || svar.versjon || VERSJON) + ').';
      return;
    }
    let tekst = 'Version ' + String(svar.tilgjengelig ?? '') + ' is ready';
    if (typeof svar.notat === 'string' && svar.notat !== '') tekst += '. ' + svar.notat;
    const url = trygAdresse(svar.url);
    status.append(tekst + ' ', lag('button', { type: 'button', klasse: 'lenke', tekst: 'Update', vedKlikk: () => apne(url) }));
  } catch {
    status.textContent = "Couldn't check right now. Try again later.";
  }
}

async function avinstaller() {
  const status = $('avinstaller-status');
  const valg = await sporBruker('Uninstall Skarvlin from this computer? The Windows uninstaller opens now, and asks you to close Archicad \u2014 the add-on is in use while it\u2019s open. Maps on your Skarvlin account are not affected.',
    [['ja', 'Open the uninstaller', true], ['nei', 'Cancel']]);
  if (valg !== 'ja') return;
  const vert = window.skarvlinVert;
  if (!vert || typeof vert.startAvinstallering !== 'function') {
    status.textContent = "This version can't open the uninstaller. Use Windows Settings \u2192 Apps \u2192 Installed apps, and close Archicad first.";
    return;
  }
  status.textContent = 'Opening the uninstaller…';
  let svar;
  try {
    svar = String(await vert.startAvinstallering());
  } catch {
    svar = 'feil: ';
  }
  if (svar === 'apps_liste') status.textContent = 'Opened Windows\u2019 list of installed apps \u2014 find Skarvlin there.';
  else if (svar.startsWith('feil:') && svar.includes('import')) status.textContent = 'An import is running. Let it finish, then try again.';
  else if (svar.startsWith('feil:')) status.textContent = "Couldn't open the uninstaller. Use Windows Settings \u2192 Apps \u2192 Installed apps.";
  else status.textContent = 'The uninstaller is open. Close Archicad when it asks.';
}

// ---- Wiring ------------------------------------------------------------------

function koble() {
  const klikk = (id, fn) => {
    const e = $(id);
    if (e) e.addEventListener('click', fn);
  };
  klikk('lukk-panel', lukkPanel);
  klikk('ferdig-lukk', lukkPanel);
  klikk('login-knapp', loggInnMedNettleser);
  klikk('lokal-knapp', aapneLokalt);
  klikk('konto-knapp', kontoKnappTrykket);
  klikk('oppdater-liste', () => oppdaterListe());
  klikk('lag-kart', () => apne('/lag', true));
  klikk('last-opp', lastOppKart);
  klikk('last-opp-info', () => {
    const t = $('last-opp-tekst');
    t.hidden = !t.hidden;
  });
  klikk('feil-igjen', forsokIgjen);
  klikk('feil-tilbake', tilbakeTilListe);
  klikk('foreldet-knapp', () => apne(side.foreldetUrl || '/min-side'));
  klikk('oppdatering-knapp', sjekkOppdateringManuelt);
  klikk('avinstaller-knapp', avinstaller);
  // Enter in the field and the button both submit; the page never navigates.
  $('nokkel-boks').addEventListener('submit', (e) => {
    e.preventDefault();
    loggInnMedNokkel();
  });
  for (const k of document.querySelectorAll('[data-skjerm]')) {
    k.addEventListener('click', () => {
      if (side.opptatt) return;
      if (k.dataset.skjerm === 'liste') oppdaterListe();
      else vis(k.dataset.skjerm);
    });
  }
  for (const k of document.querySelectorAll('[data-lenke]')) {
    k.addEventListener('click', () => apne(k.dataset.lenke, k.dataset.konto === '1'));
  }
  for (const k of document.querySelectorAll('[data-visning]')) {
    k.addEventListener('click', () => {
      side.visningsmodus = k.dataset.visning;
      skrivLager('sk-visning', side.visningsmodus);
      tegnPakker();
    });
  }
  $('sok').addEventListener('input', (e) => {
    side.sok = e.target.value;
    tegnPakker();
  });
  $('sortering').addEventListener('change', (e) => {
    side.sortering = e.target.value;
    tegnPakker();
  });
  $('konto-meny').addEventListener('keydown', kontomenyTast);
  $('konto-knapp').addEventListener('keydown', kontoKnappTast);
  $('dialog').addEventListener('keydown', holdFokusIDialog);
  document.addEventListener('keydown', (e) => {
    if (e.key === 'Escape') {
      lukkPennrutenett();
      if (!$('dialog').hidden) lukkDialog(null);
      lukkKontomeny();
    }
  });
  document.addEventListener('click', (e) => {
    if (!e.target.closest('.pennrutenett, .chip-knapp')) lukkPennrutenett();
    const m = $('konto-meny');
    if (!m.hidden && !m.contains(e.target) && e.target !== $('konto-knapp') && !$('konto-knapp').contains(e.target)) {
      lukkKontomeny();
    }
  });
  $('dialog').addEventListener('click', (e) => {
    if (e.target === $('dialog')) lukkDialog(null);
  });
  vedProsjektendring(vedProsjektbytte);
}

Object.assign(window, {
  bro, taHendelse, leggTilMottaker, vedProsjektendring, meldPanelfeil, vis, vises, visFeil, etterInnlogging,
  oppdaterListe, tegnPakker, merkImportert, fjernImportert, importertMap, medKontoKontekst, skarvlinSide: side,
  sporBruker, trygtBilde, trygAdresse,
});

function oppstart() {
  koble();
  start();
}

// The other scripts (settings, map screen, demo) load after this one.
if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', oppstart);
else setTimeout(oppstart, 0);
