// Native adapter: turns the bridge object's string methods into the page's
// promise API. The page may be newer than the add-on it runs in (the panel
// cache can bring a newer page), so methods beyond the first set are tested
// for before they are called, and a missing one gives null, a fallback or the
// code "vert_utdatert" rather than a type error.
'use strict';

const UTDATERT_TEKST = 'Please update the Archicad add-on.';

// The engine requests of the promise API: command, awaited reply type and
// time-out (120 s unless given).
const FORESPOERSLER = Object.freeze({
  loggInn: { command: 'login', type: 'innlogget', timeout: 330000 },
  loggInnMedNokkel: { command: 'nokkel', type: 'meg' },
  hentMeg: { command: 'meg', type: 'meg' },
  hentPakker: { command: 'pakker', type: 'pakker' },
  hentUtsnitt: { command: 'utsnitt', type: 'utsnitt_ferdig' },
  hentInventar: { command: 'inventar', type: 'inventar' },
  innstillingssett: { command: 'sett', type: 'sett' },
  eksportMuligheter: { command: 'eksport', type: 'eksport_muligheter' },
  eksportKandidater: { command: 'eksport', type: 'eksport_kandidater' },
  eksportBestill: { command: 'eksport', type: 'eksport_bestilt' },
  vurderProsjekt: { command: 'prosjektkontroll', type: 'prosjektkontroll' },
  sjekkOppdatering: { command: 'versjon', type: 'versjon' },
  lokalImport: { command: 'lokal', type: 'lokal_pakke' },
});

function erObjekt(v) {
  return v !== null && typeof v === 'object' && !Array.isArray(v);
}

function lesJsonObjekt(tekst) {
  if (typeof tekst !== 'string' || tekst === '') return null;
  try {
    const v = JSON.parse(tekst);
    return erObjekt(v) ? v : null;
  } catch {
    return null;
  }
}

/** Turns an error answer of a bridge method into a thrown error. */
function sjekkVertSvar(svar) {
  if (typeof svar !== 'string') return svar;
  if (svar.startsWith('{')) {
    const o = lesJsonObjekt(svar);
    if (o && (o.type === 'error' || ('kode' in o && 'melding' in o))) {
      const kode = o.kode !== undefined && o.kode !== null && o.kode !== '' ? String(o.kode) : 'ukjent';
      const melding = o.melding !== undefined && o.melding !== null && o.melding !== '' ? o.melding : kode;
      throw lagFeil(melding, kode);
    }
  }
  if (svar.startsWith('feil:')) throw lagFeil(svar.slice('feil:'.length).trim());
  return svar;
}

const navnSammenligning = new Intl.Collator('en', { numeric: true, sensitivity: 'base' });

function tekstEllerNull(v) {
  return typeof v === 'string' ? v : null;
}

/** The profile record of the signed-in user, or null. */
function profilFraApi(p) {
  if (!erObjekt(p)) return null;
  const navn = typeof p.navn === 'string' && p.navn.trim() !== '' ? p.navn.trim() : null;
  const orgs = (Array.isArray(p.orgs) ? p.orgs : [])
    .filter((o) => erObjekt(o) && typeof o.id === 'string' && o.id !== ''
      && typeof o.navn === 'string' && o.navn.trim() !== '')
    .map((o) => ({
      id: o.id,
      navn: o.navn.trim(),
      rolle: typeof o.rolle === 'string' && o.rolle !== '' ? o.rolle : 'member',
      kan_kjope: o.kan_kjope !== false,
    }))
    .sort((a, b) => navnSammenligning.compare(a.navn, b.navn));
  return {
    id: tekstEllerNull(p.id),
    epost: typeof p.epost === 'string' ? p.epost : '',
    navn,
    orgs,
    personkonto: tekstEllerNull(p.personkonto),
    planer: erObjekt(p.planer) ? p.planer : {},
  };
}

const datoFormat = new Intl.DateTimeFormat('en-GB', { day: 'numeric', month: 'short', year: 'numeric' });

function visningsdato(raa) {
  if (typeof raa !== 'string' && typeof raa !== 'number') return '';
  const d = new Date(raa);
  return Number.isNaN(d.getTime()) ? '' : datoFormat.format(d);
}

function tallEllerNull(v) {
  const n = typeof v === 'string' && v.trim() !== '' ? Number(v) : v;
  return typeof n === 'number' && Number.isFinite(n) ? n : null;
}

function finnes(v) {
  return v !== undefined && v !== null;
}

function nivaaFra(rad) {
  const snapshot = erObjekt(rad.product_snapshot) ? rad.product_snapshot : null;
  if (snapshot && typeof snapshot.product_name === 'string' && snapshot.product_name.trim() !== '') {
    return snapshot.product_name;
  }
  if (!finnes(rad.pakke) || rad.pakke === 'basis') return 'Standard';
  const pakke = typeof rad.pakke === 'string' && rad.pakke.trim() !== '' ? rad.pakke : 'site map';
  return pakke.charAt(0).toUpperCase() + pakke.slice(1);
}

/** One row of the package list as the page's package record. */
function pakkepostFra(rad) {
  const inv = erObjekt(rad.inventar) ? rad.inventar : null;
  const fraInv = (navn) => (inv && finnes(inv[navn]) ? inv[navn] : null);
  const dato = visningsdato(rad.created_at);
  const navn = typeof rad.project_name === 'string' && rad.project_name.trim() !== '' ? rad.project_name
    : dato !== '' ? 'Map ' + dato : 'Map';
  const kontoId = finnes(rad.org_id) && rad.org_id !== '' ? rad.org_id : null;
  const areal = tallEllerNull(rad.area_km2);
  const bytes = tallEllerNull(rad.file_bytes);
  const harBbox = finnes(rad.bbox_min_e) && finnes(rad.bbox_max_e);
  const lagtreUtelatt = Boolean((inv && inv.lagtre_utelatt) || rad.lagtre_utelatt);
  return {
    id: rad.id,
    lokal: rad.lokal === true,
    navn,
    konto_id: kontoId,
    konto: kontoId !== null
      ? (typeof rad.org_name === 'string' && rad.org_name !== '' ? rad.org_name : 'Company') : 'Personal',
    nivaa: nivaaFra(rad),
    dato,
    opprettet: finnes(rad.created_at) ? rad.created_at : null,
    areal_daa: areal === null ? null : Math.round(areal * 1000),
    epsg: finnes(rad.epsg) ? rad.epsg : null,
    bbox: harBbox
      ? [Number(rad.bbox_min_e), Number(rad.bbox_min_n), Number(rad.bbox_max_e), Number(rad.bbox_max_n)] : null,
    storrelse_mb: bytes === null ? null : Math.max(1, Math.round(bytes / 1e6)),
    lagtre: lagtreUtelatt ? null : fraInv('lagtre'),
    lagtre_utelatt: lagtreUtelatt,
    sha: finnes(rad.file_sha256) ? rad.file_sha256 : null,
    elementer: fraInv('elementer'),
    nullpunkt: fraInv('nullpunkt'),
    hoydedatum: fraInv('hoydedatum'),
    geodesi: fraInv('geodesi'),
    survey_konvensjon: fraInv('survey_konvensjon'),
    crs_navn: fraInv('crs_navn'),
    advarsler: inv && Array.isArray(inv.advarsler) ? inv.advarsler : [],
    advarsler_detaljer: inv && Array.isArray(inv.advarsler_detaljer) ? inv.advarsler_detaljer : [],
    tekstur_valg: fraInv('tekstur_valg'),
    utsnitt: fraInv('utsnitt'),
    utsnitt_utelatt: Boolean((inv && inv.utsnitt_utelatt) || rad.utsnitt_utelatt),
  };
}

function pakkerader(svar) {
  return erObjekt(svar) && Array.isArray(svar.pakker) ? svar.pakker.filter(erObjekt) : [];
}

/**
 * Builds the promise API on the bridge object.
 * @param {object} vert the bridge object `skarvlinVert`
 * @param {object} [valg] `erInnlogget()` tells whether a user is signed in;
 *   `settTimer`/`fjernTimer` replace the browser's timers (tests).
 */
function byggNativAdapter(vert, valg) {
  const innst = valg || {};
  const erInnlogget = typeof innst.erInnlogget === 'function' ? innst.erInnlogget : () => false;
  const kan = (navn) => Boolean(vert) && typeof vert[navn] === 'function';
  const kall = (navn, ...args) => Promise.resolve().then(() => vert[navn](...args));
  const valgfri = (navn, fallback, ...args) => (kan(navn) ? kall(navn, ...args) : Promise.resolve(fallback));
  const utdatert = () => lagFeil(UTDATERT_TEKST, 'vert_utdatert');

  const megler = new SkarvlinForespoersler((konvolutt) => {
    if (!kan('forespoersel')) throw utdatert();
    return vert.forespoersel(JSON.stringify(konvolutt));
  }, innst.settTimer, innst.fjernTimer);
  // One request of the table above, by the promise API member that makes it.
  const beOm = (navn, payload, options) => {
    const f = FORESPOERSLER[navn];
    return megler.beOm(f.command, payload, f.type, { timeout: f.timeout, ...options });
  };

  let importId = null;

  async function lesObjekt(navn) {
    if (!kan(navn)) return null;
    return lesJsonObjekt(await kall(navn));
  }

  async function hentPakker() {
    let svar;
    if (!erInnlogget()) {
      svar = await beOm('hentPakker', { lokalt: true });
    } else {
      try {
        svar = await beOm('hentPakker', { lokalt: false });
      } catch (forste) {
        // Neither is an expired session hidden behind the local maps, nor a
        // request that a project change made stale.
        if (forste && (forste.kode === 'token' || forste.kode === 'avbrutt')) throw forste;
        let lokale;
        try {
          lokale = await beOm('hentPakker', { lokalt: true });
        } catch {
          throw forste;
        }
        if (pakkerader(lokale).length === 0) throw forste;
        // The caller learns that these are the local maps only.
        const reserve = pakkerader(lokale).map(pakkepostFra);
        Object.defineProperty(reserve, 'reserveFeil', { value: forste });
        return reserve;
      }
    }
    return pakkerader(svar).map(pakkepostFra);
  }

  async function hentUtsnitt(spek, vedBilde) {
    const bilder = {};
    const liste = Array.isArray(spek) ? spek : [];
    if (liste.length === 0) return bilder;
    const taBilde = (h) => {
      if (h.type !== 'utsnitt' || !finnes(h.pakke)) return;
      const data = typeof h.data_uri === 'string' && h.data_uri !== '' ? h.data_uri : null;
      bilder[h.pakke] = data;
      if (typeof vedBilde === 'function') vedBilde(h.pakke, data);
    };
    try {
      await beOm('hentUtsnitt', { spek: liste.join(',') }, { onEvent: taBilde });
    } catch (feil) {
      console.warn('[skarvlin] utsnitt:', feil && feil.message);
    }
    return bilder;
  }

  async function importer(pakkeId, innstillinger) {
    if (!kan('forespoersel') || !kan('importerNativ')) throw utdatert();
    if (importId !== null) throw lagFeil('An import is already running.', 'opptatt');
    const id = megler.nyImportId();
    importId = id;
    try {
      const svar = await kall('importerNativ', JSON.stringify({ id: pakkeId, request_id: id, innstillinger }));
      sjekkVertSvar(typeof svar === 'string' ? svar : String(svar));
      return id;
    } catch (feil) {
      if (importId === id) importId = null;
      throw feil;
    }
  }

  return {
    kan,
    valgfri,
    loggInn: () => beOm('loggInn', {}).then(profilFraApi),
    loggInnMedNokkel: (token) => beOm('loggInnMedNokkel', { token: String(token) }).then(profilFraApi),
    hentLagretNokkel: async () => {
      const svar = await valgfri('hentLagretNokkel', '');
      return typeof svar === 'string' ? svar : '';
    },
    hentMeg: () => beOm('hentMeg', {}).then(profilFraApi),
    hentPakker,
    hentUtsnitt,
    hentInventar: (pakkeId) => beOm('hentInventar', { id: String(pakkeId) })
      .then((s) => (finnes(s.inventar) ? s.inventar : null)),
    importer,
    avbrytImport: () => valgfri('avbrytImport', null),
    prosjektKart: async () => {
      try {
        return await lesObjekt('prosjektKart');
      } catch {
        return null;
      }
    },
    innstillingssett: (oppdrag) => beOm('innstillingssett', oppdrag),
    fjernKart: async (pakkeId) => {
      if (!kan('fjernKart')) throw lagFeil('vert_utdatert', 'vert_utdatert');
      const svar = sjekkVertSvar(String(await kall('fjernKart', String(pakkeId))));
      const resultat = lesJsonObjekt(svar);
      if (!resultat) throw lagFeil('Unreadable answer from fjernKart: ' + svar, 'fjern');
      return resultat;
    },
    eksportMuligheter: (ordreId) => beOm('eksportMuligheter', { handling: 'muligheter', ordre: String(ordreId) })
      .then((s) => (erObjekt(s.muligheter) ? s.muligheter : {})),
    eksportKandidater: (ordreId) => beOm('eksportKandidater', { handling: 'kandidater', ordre: String(ordreId) }),
    eksportBestill: (ordreId, epsg) => beOm('eksportBestill',
      { handling: 'bestill', ordre: String(ordreId), epsg: String(epsg) }),
    hentAttributter: async () => {
      if (!kan('hentAttributter')) return null;
      return lesJsonObjekt(sjekkVertSvar(String(await kall('hentAttributter'))));
    },
    hentProsjektInfo: async () => {
      try {
        return await lesObjekt('hentProsjektInfo');
      } catch {
        return null;
      }
    },
    vurderProsjekt: (pakke, epsg, origo) => {
      const p = erObjekt(pakke) ? pakke : {};
      const felt = (navn) => (finnes(p[navn]) ? p[navn] : null);
      return beOm('vurderProsjekt', {
        pakke: {
          epsg: felt('epsg'), bbox: felt('bbox'), nullpunkt: felt('nullpunkt'), geodesi: felt('geodesi'),
          survey_konvensjon: felt('survey_konvensjon'),
        },
        epsg: finnes(epsg) ? epsg : null,
        origo: finnes(origo) ? origo : null,
      });
    },
    // null means that the georeference is not known, never that the project
    // has no origin.
    hentGeoref: async () => {
      try {
        return await lesObjekt('hentGeoref');
      } catch {
        return null;
      }
    },
    hentInnstillinger: async () => {
      try {
        return await lesObjekt('hentInnstillinger');
      } catch {
        return null;
      }
    },
    lagreInnstillinger: async (obj) => {
      const svar = kan('lagreInnstillinger') ? await kall('lagreInnstillinger', JSON.stringify(obj)) : null;
      if (svar !== 'ok') throw lagFeil('Settings could not be saved. Please try again.');
    },
    apneEkstern: (url) => valgfri('apneEkstern', null, String(url)),
    // A check the user asked for carries "manuell": the add-on then lets the
    // updater try a release again that failed lately.
    sjekkOppdatering: (valg) => beOm('sjekkOppdatering', valg && valg.manuell === true ? { manuell: true } : {}),
    loggUt: async () => {
      const svar = await valgfri('loggUt', 'ok');
      sjekkVertSvar(typeof svar === 'string' ? svar : String(svar));
      // Only "ok" signs out; anything else leaves the user signed in.
      if (svar !== 'ok') throw lagFeil('Sign-out was not confirmed: ' + String(svar));
      megler.avbrytAlle();
    },
    get stotterKartfil() {
      return kan('velgKartfil');
    },
    velgKartfil: async () => {
      const svar = await valgfri('velgKartfil', '');
      return typeof svar === 'string' ? svar : '';
    },
    lokalImport: (sti) => beOm('lokalImport', { sti: String(sti) })
      .then((s) => (finnes(s.pakke) ? s.pakke : null)),

    // Used by the page's event dispatch.
    motta: (h) => megler.motta(h),
    avbrytAlle: () => megler.avbrytAlle(),
    gjeldendeImport: () => importId,
    avsluttImport: (id) => {
      if (importId === id) importId = null;
    },
    megler,
  };
}

window.sjekkVertSvar = sjekkVertSvar;
window.profilFraApi = profilFraApi;
window.pakkepostFra = pakkepostFra;
window.byggNativAdapter = byggNativAdapter;
