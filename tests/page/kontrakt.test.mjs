// The page and the import engine share one contract
// (tests/support/motorkontrakt.json, also read by the stand-in engine's
// tests): the fake engine of the page tests refuses the engine's old words,
// and every error code that the engine may send to a screen has its own
// curated text on the page.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { fellesNettleser, aapneMedMotor, frem, motorkontrakt } from './hjelp.mjs';

const felles = fellesNettleser();

describe('the engine contract', () => {
  it('makes the fake engine record every reply the real engine would not give', async () => {
    const side = await aapneMedMotor(felles.nettleser, felles.sidefil, () => {
      window.testverktoy.lagMotor({});
    });
    const brudd = await side.evaluate(() => {
      const k = (command, payload = {}) => ({ request_id: 'x', command, payload });
      return {
        gammelVersjon: window.kontrakt.sjekk(k('versjon'), { type: 'versjon', naavaerende: '0.10.1', nyeste: '0.10.1', oppdatering: false }),
        gammelKode: window.kontrakt.sjekk(k('pakker'), { type: 'error', kode: 'innlogging', melding: 'Ikke innlogget.' }),
        gammelOpplasting: window.kontrakt.sjekk(k('lokal', { sti: 'x' }), { type: 'error', kode: 'lokal_fil', melding: 'x' }),
        fremmedType: window.kontrakt.sjekk(k('meg'), { type: 'profil', id: 'u' }),
        godVersjon: window.kontrakt.sjekk(k('versjon'), window.kontrakt.utfyll(k('versjon'), { nyeste: false, tilgjengelig: '0.11.0' })),
        godToken: window.kontrakt.sjekk(k('sett', { handling: 'liste' }), { type: 'error', kode: 'token', melding: 'x' }),
        fremmedStatus: window.kontrakt.sjekk(k('prosjektkontroll'), window.kontrakt.utfyll(k('prosjektkontroll'), { status: 'konflikt' })),
        godEksport: window.kontrakt.sjekk(k('eksport', { handling: 'bestill', ordre: 'x', epsg: '25833' }),
          window.kontrakt.utfyll(k('eksport', { handling: 'bestill' }), {})),
      };
    });
    assert.ok(brudd.gammelVersjon.some((b) => b.includes('"naavaerende" is not in the contract')), brudd.gammelVersjon.join('\n'));
    assert.ok(brudd.gammelVersjon.some((b) => b.includes('"nyeste" is string, the contract says boolean')), brudd.gammelVersjon.join('\n'));
    assert.deepEqual(brudd.gammelKode, ['pakker: the engine never answers the code "innlogging"']);
    assert.deepEqual(brudd.gammelOpplasting, ['lokal: the engine never answers the code "lokal_fil"']);
    assert.deepEqual(brudd.fremmedType, ['meg: the engine never sends a line of type "profil"']);
    assert.deepEqual(brudd.godVersjon, []);
    assert.deepEqual(brudd.godToken, []);
    assert.deepEqual(brudd.fremmedStatus, ['prosjektkontroll reply: "status" is "konflikt", the contract allows ok, conflict']);
    assert.deepEqual(brudd.godEksport, []);
  });

  it('gives every code the engine may send to the error screen its own title', async () => {
    const koder = new Set([...Object.keys(motorkontrakt.felles_feilkoder).filter((k) => k !== 'arg'),
      ...motorkontrakt.foresporsler.pakker.feilkoder, ...motorkontrakt.foresporsler.lokal.feilkoder,
      ...motorkontrakt.foresporsler.inventar.feilkoder, ...motorkontrakt.import.feilkoder]);
    assert.ok(koder.has('token') && koder.has('lokal_ugyldig'));
    const side = await aapneMedMotor(felles.nettleser, felles.sidefil, () => {
      window.testverktoy.lagMotor({});
    });
    await frem(side, 50);
    const titler = await side.evaluate((alle) => alle.map((kode) => {
      visFeil(kode);
      return [kode, document.getElementById('feil-tittel').textContent];
    }), [...koder]);
    for (const [kode, tittel] of titler) {
      assert.notEqual(tittel, 'Something went wrong', `the code "${kode}" has no text of its own`);
    }
  });
});
