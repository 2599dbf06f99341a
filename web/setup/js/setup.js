// The setup page: talks to SkarvlinSetup only through the web view's message
// channel. It sends plain strings up and receives small JSON objects down.
(function () {
  'use strict';

  const kanal = window.chrome && window.chrome.webview ? window.chrome.webview : null;
  const $ = (id) => document.getElementById(id);

  function send(melding) {
    if (kanal) kanal.postMessage(melding);
  }

  // ---- screens -----------------------------------------------------------
  let ferdigVist = false;
  let sisteSti = '';

  function visSkjerm(id) {
    for (const s of document.querySelectorAll('.skjerm')) s.classList.toggle('aktiv', s.id === id);
  }

  function visScene(scene, trinn) {
    for (const g of $(scene).querySelectorAll('.trinn')) {
      g.classList.toggle('vist', Number(g.dataset.trinn) <= trinn);
    }
  }

  // The welcome drawing builds up in 7 steps of 360 ms, once.
  let velkomstBygget = false;
  function byggVelkomst() {
    if (velkomstBygget) return;
    velkomstBygget = true;
    for (let i = 1; i <= 7; i++) setTimeout(() => visScene('scene-velkomst', i), 360 * i);
  }

  function visFremdrift(andel, apx) {
    $('fyll').style.width = (andel * 100).toFixed(1) + '%';
    // The program sends three decimals: 0.29 * 100 is 28.999..., still 29 whole percent.
    $('prosent').textContent = Math.floor(andel * 100 + 1e-6) + '%';
    visScene('scene-install', 1 + Math.round((andel / 0.97) * 6));
    $('fase').textContent = apx ? 'Placing the panel in Archicad'
      : andel > 0.85 ? 'Finishing up' : 'Setting up the import engine';
  }

  function status(tekst) {
    $('status').textContent = tekst;
  }

  // ---- messages from the program -------------------------------------------
  const reaksjoner = {
    init() {
      byggVelkomst();
    },
    ac(m) {
      const knapp = $('installer');
      $('mangler-kort').classList.toggle('skjult', m.tilstand !== 'mangler');
      if (typeof m.sti === 'string') {
        sisteSti = m.sti;
        $('ark-sti').textContent = m.sti + '\\Add-Ons\\Skarvlin\\Skarvlin.apx';
      }
      knapp.disabled = m.tilstand !== 'ok';
      if (m.tilstand === 'aapen') status('Archicad is open \u2014 finish up and close it. Setup continues by itself.');
      else status('');
    },
    install_startet() {
      // A new attempt starts from nothing, not from where a failed one stopped.
      visFremdrift(0, false);
      visSkjerm('s-install');
    },
    fremdrift(m) {
      if (ferdigVist) return;
      visSkjerm('s-install');
      visFremdrift(Math.min(0.97, Math.max(0, Number(m.andel) || 0)), m.apx === true);
    },
    ferdig() {
      ferdigVist = true;
      $('fyll').style.width = '100%';
      $('prosent').textContent = '100%';
      visScene('scene-install', 8);
      setTimeout(() => visSkjerm('s-ferdig'), 450);
    },
    feil(m) {
      visSkjerm('s-velkomst');
      $('installer').disabled = false;
      status(typeof m.melding === 'string' && m.melding ? m.melding : 'Something went wrong. Please try again.');
    },
    uac_avbrutt() {
      visSkjerm('s-velkomst');
      $('installer').disabled = false;
      status("The installation didn't start \u2014 click Install to try again.");
    },
  };

  if (kanal) {
    kanal.addEventListener('message', (e) => {
      const m = e.data;
      if (!m || typeof m !== 'object' || typeof m.type !== 'string') return;
      const reaksjon = Object.prototype.hasOwnProperty.call(reaksjoner, m.type) ? reaksjoner[m.type] : null;
      if (reaksjon) reaksjon(m);
    });
  }

  // ---- the user's actions ---------------------------------------------------
  $('logo').addEventListener('mousedown', (e) => {
    if (e.button === 0) send('drag');
  });
  $('lukk').addEventListener('click', () => send('lukk'));
  $('lukk-ferdig').addEventListener('click', () => send('lukk'));
  $('aapne-archicad').addEventListener('click', () => send('open_archicad'));
  $('hjelp').addEventListener('click', () => send('open_hjelp'));
  $('installer').addEventListener('click', () => {
    if (!kanal) return;  // a plain browser: nothing to install with
    $('installer').disabled = true;
    status('Waiting for Windows permission\u2026');
    send('install');
  });
  $('hva-installeres').addEventListener('click', (e) => {
    e.preventDefault();
    $('ark').classList.remove('skjult');
  });
  $('ark-lukk').addEventListener('click', () => $('ark').classList.add('skjult'));

  if (kanal) {
    send('klar');
  } else {
    // Opened in a plain browser: show the page as it would look.
    $('installer').disabled = false;
    byggVelkomst();
  }

  window.skarvlinSetupSide = { sisteSti: () => sisteSti };
})();
