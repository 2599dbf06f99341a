// Request broker: owns every engine request of the page from registration to
// settlement. The bridge answers a request at once ("ok" or an error), and the
// engine's lines arrive later as events carrying the request's id. A reply
// may overtake the send's own answer, so a request is registered before it is
// sent and settles exactly once.
'use strict';

/** An Error carrying one of the page's error codes in `kode`. */
function lagFeil(melding, kode) {
  const feil = new Error(String(melding));
  if (kode !== undefined && kode !== null && kode !== '') feil.kode = String(kode);
  return feil;
}

/** Load tag of this page load: the time in base 36 and a random part. */
function lagLastemerke() {
  const tilfeldig = Math.random().toString(36).slice(2) || '0';
  return Date.now().toString(36) + '-' + tilfeldig;
}

class SkarvlinForespoersler {
  /**
   * @param {(konvolutt: object) => any} send hands one envelope to native code
   * @param {(fn: Function, ms: number) => any} [settTimer]
   * @param {(handle: any) => void} [fjernTimer]
   */
  constructor(send, settTimer, fjernTimer) {
    this.send = send;
    this.settTimer = settTimer || ((fn, ms) => setTimeout(fn, ms));
    this.fjernTimer = fjernTimer || ((handle) => clearTimeout(handle));
    this.sesjon = lagLastemerke();
    this.teller = 0;
    this.ventende = new Map();
  }

  nyId() {
    this.teller += 1;
    return this.sesjon + '-' + this.teller;
  }

  nyImportId() {
    this.teller += 1;
    return this.sesjon + '-import-' + this.teller;
  }

  /** Number of requests that have not settled yet. */
  antallVentende() {
    return this.ventende.size;
  }

  beOm(command, payload, type, options) {
    const valg = options || {};
    const timeout = Number.isFinite(valg.timeout) ? valg.timeout : 120000;
    const id = this.nyId();
    return new Promise((resolve, reject) => {
      const post = { type, onEvent: valg.onEvent, timer: null, settle: null };
      post.settle = (feil, verdi) => {
        if (this.ventende.get(id) !== post) return;
        this.ventende.delete(id);
        this.fjernTimer(post.timer);
        if (feil) reject(feil);
        else resolve(verdi);
      };
      this.ventende.set(id, post);
      post.timer = this.settTimer(() => post.settle(lagFeil('The request timed out.', 'nett')), timeout);

      queueMicrotask(() => {
        // avbrytAlle() may have settled the request before it was sent.
        if (this.ventende.get(id) !== post) return;
        let svar;
        try {
          svar = this.send({ request_id: id, command, payload: payload === undefined ? {} : payload });
        } catch (feil) {
          post.settle(somFeil(feil));
          return;
        }
        Promise.resolve(svar).then(
          (tekst) => this.taSendesvar(post, tekst),
          (feil) => post.settle(somFeil(feil)),
        );
      });
    });
  }

  taSendesvar(post, svar) {
    const tekst = svar === undefined || svar === null ? '' : String(svar);
    if (tekst === 'ok') return;
    let objekt = null;
    try {
      objekt = JSON.parse(tekst);
    } catch {
      objekt = null;
    }
    if (!objekt || typeof objekt !== 'object' || Array.isArray(objekt)) objekt = { melding: tekst };
    const melding = typeof objekt.melding === 'string' && objekt.melding !== '' ? objekt.melding
      : 'The native component rejected the request.';
    const kode = typeof objekt.kode === 'string' && objekt.kode !== '' ? objekt.kode : 'vert_utdatert';
    post.settle(lagFeil(melding, kode));
  }

  /** True when the event belongs to the broker (it carries a request id). */
  motta(h) {
    if (!h || typeof h !== 'object' || h.request_id === undefined || h.request_id === null) return false;
    const post = this.ventende.get(String(h.request_id));
    if (!post) return true;
    if (h.type === 'error') {
      const kode = h.kode !== undefined && h.kode !== null && h.kode !== '' ? h.kode : 'ukjent';
      const melding = h.melding !== undefined && h.melding !== null && h.melding !== '' ? h.melding : kode;
      post.settle(lagFeil(melding, kode));
    } else if (h.type === post.type) {
      post.settle(null, h);
    } else if (h.type === 'ferdig') {
      post.settle(lagFeil('The component ended without the requested result.', 'vert_prosess'));
    } else if (typeof post.onEvent === 'function') {
      try {
        post.onEvent(h);
      } catch (feil) {
        post.settle(somFeil(feil));
      }
    }
    return true;
  }

  avbrytAlle() {
    for (const post of [...this.ventende.values()]) {
      post.settle(lagFeil('The session changed.', 'avbrutt'));
    }
  }
}

function somFeil(feil) {
  if (feil instanceof Error) return feil;
  return lagFeil(feil === undefined || feil === null ? 'The native component failed.' : String(feil));
}

window.lagFeil = lagFeil;
window.SkarvlinForespoersler = SkarvlinForespoersler;
