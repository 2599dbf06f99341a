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

// ---- The frame of the page -------------------------------------------------

function vises(navn) {
  const el = document.getElementById('s-' + navn);
  if (!el) {
    console.warn('[skarvlin] ukjent skjerm: s-' + navn);
    return false;
  }
  return el.classList.contains('aktiv');
}

function vis(navn) {
  const ny = document.getElementById('s-' + navn);
  if (!ny) {
    console.warn('[skarvlin] ukjent skjerm: s-' + navn);
    return;
  }
  for (const s of document.querySelectorAll('section.skjerm')) s.classList.toggle('aktiv', s === ny);
}

function oppdaterLukkeknapp() {
  const knapp = document.getElementById('lukk-panel');
  if (!knapp) return;
  const vert = window.skarvlinVert;
  knapp.hidden = !(vert && typeof vert.lukkPanel === 'function');
}

function settStatus(tekst) {
  const el = document.getElementById('status-tekst');
  if (el) el.textContent = tekst;
}

const venteMs = (ms) => new Promise((r) => setTimeout(r, ms));

async function ventPaaBro() {
  for (let i = 0; i < 30; i += 1) {
    if (window.skarvlinBro || window.skarvlinVert) return true;
    await venteMs(100);
  }
  return Boolean(window.skarvlinBro || window.skarvlinVert);
}

async function start() {
  vis('start');
  const lukk = document.getElementById('lukk-panel');
  if (lukk) {
    lukk.addEventListener('click', () => {
      const vert = window.skarvlinVert;
      if (vert && typeof vert.lukkPanel === 'function') Promise.resolve(vert.lukkPanel()).catch(() => {});
    });
  }
  vedProsjektendring(() => {
    side.tellere.prosjekt += 1;
    side.tellere.visning += 1;
  });
  const funnet = await ventPaaBro();
  oppdaterLukkeknapp();
  if (funnet) {
    broKlar();
    return;
  }
  settStatus(INGEN_BRO_TEKST);
  document.body.dataset.bro = 'ingen';
  // A host that is slow to register the bridge still gets a working page.
  const vakt = setInterval(() => {
    if (!window.skarvlinBro && !window.skarvlinVert) return;
    clearInterval(vakt);
    oppdaterLukkeknapp();
    broKlar();
  }, 500);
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

window.bro = bro;
window.taHendelse = taHendelse;
window.leggTilMottaker = leggTilMottaker;
window.vedProsjektendring = vedProsjektendring;
window.meldPanelfeil = meldPanelfeil;
window.vis = vis;
window.vises = vises;
window.skarvlinSide = side;

if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', start);
else start();
