// The request broker, driven through a fake bridge with a hand-moved clock.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { fellesNettleser, aapneSide } from './hjelp.mjs';

const felles = fellesNettleser();

describe('request broker', () => {
  it('resolves a reply that arrives before the send has answered "ok", and ignores what comes after', async () => {
    const side = await aapneSide(felles.nettleser, felles.sidefil);
    const r = await side.evaluate(async () => {
      const { lagKlokke, rolig } = window.testverktoy;
      const klokke = lagKlokke();
      let svarOk;
      const sendt = [];
      const megler = new SkarvlinForespoersler((k) => {
        sendt.push(k);
        return new Promise((r) => { svarOk = r; });
      }, klokke.settTimer, klokke.fjernTimer);
      const lovnad = megler.beOm('pakker', { lokalt: true }, 'pakker');
      await rolig();
      const id = sendt[0].request_id;
      megler.motta({ type: 'pakker', pakker: [1, 2], request_id: id });
      const svar = await lovnad;
      svarOk('ok');
      await rolig();
      const sen = megler.motta({ type: 'pakker', pakker: [], request_id: id });
      const senFeil = megler.motta({ type: 'error', kode: 'x', request_id: id });
      return { sendt, svar, sen, senFeil, ventende: megler.antallVentende(), timere: klokke.antall() };
    });
    assert.equal(r.sendt.length, 1);
    assert.equal(r.sendt[0].command, 'pakker');
    assert.deepEqual(r.sendt[0].payload, { lokalt: true });
    assert.deepEqual(r.svar.pakker, [1, 2]);
    assert.equal(r.sen, true, 'a late event still belongs to the broker');
    assert.equal(r.senFeil, true);
    assert.equal(r.ventende, 0);
    assert.equal(r.timere, 0, 'settling clears the time-out');
  });

  it('settles each event type as the protocol says', async () => {
    const side = await aapneSide(felles.nettleser, felles.sidefil);
    const utfall = await side.evaluate(async () => {
      const { lagKlokke, rolig } = window.testverktoy;
      const tilfeller = [
        { navn: 'awaited type', hendelser: [{ type: 'meg', epost: 'a@b' }] },
        { navn: 'ferdig first', hendelser: [{ type: 'ferdig', kode: 0 }, { type: 'meg' }] },
        { navn: 'error', hendelser: [{ type: 'error', kode: 'token', melding: 'expired' }] },
        { navn: 'error without text', hendelser: [{ type: 'error', kode: 'nett' }] },
        { navn: 'progress then reply', hendelser: [{ type: 'fase', kode: 'x' }, { type: 'info' }, { type: 'meg', n: 2 }] },
      ];
      const ut = [];
      for (const t of tilfeller) {
        const klokke = lagKlokke();
        const megler = new SkarvlinForespoersler(() => 'ok', klokke.settTimer, klokke.fjernTimer);
        const sett = [];
        const lovnad = megler.beOm('meg', {}, 'meg', { onEvent: (h) => sett.push(h.type) });
        await rolig();
        const id = megler.sesjon + '-1';
        for (const h of t.hendelser) megler.motta({ ...h, request_id: id });
        try {
          const v = await lovnad;
          ut.push({ navn: t.navn, ok: v.type, n: v.n ?? null, sett });
        } catch (e) {
          ut.push({ navn: t.navn, melding: e.message, kode: e.kode, sett });
        }
      }
      return ut;
    });
    assert.deepEqual(utfall, [
      { navn: 'awaited type', ok: 'meg', n: null, sett: [] },
      { navn: 'ferdig first', melding: 'The component ended without the requested result.', kode: 'vert_prosess', sett: [] },
      { navn: 'error', melding: 'expired', kode: 'token', sett: [] },
      { navn: 'error without text', melding: 'nett', kode: 'nett', sett: [] },
      { navn: 'progress then reply', ok: 'meg', n: 2, sett: ['fase', 'info'] },
    ]);
  });

  it('rejects with the answer of a send that is not "ok"', async () => {
    const side = await aapneSide(felles.nettleser, felles.sidefil);
    const utfall = await side.evaluate(async () => {
      const { lagKlokke } = window.testverktoy;
      const tilfeller = [
        JSON.stringify({ kode: 'opptatt', melding: 'Busy now' }),
        JSON.stringify({ type: 'error', kode: 'arg', melding: 'Bad payload' }),
        'Unknown command',
        '{}',
        '',
        () => { throw new Error('bridge threw'); },
        () => Promise.reject(new Error('bridge rejected')),
      ];
      const ut = [];
      for (const svar of tilfeller) {
        const klokke = lagKlokke();
        const megler = new SkarvlinForespoersler(() => (typeof svar === 'function' ? svar() : svar),
          klokke.settTimer, klokke.fjernTimer);
        try {
          await megler.beOm('versjon', {}, 'versjon');
          ut.push('resolved');
        } catch (e) {
          ut.push([e.message, e.kode ?? null, megler.antallVentende(), klokke.antall()]);
        }
      }
      return ut;
    });
    assert.deepEqual(utfall, [
      ['Busy now', 'opptatt', 0, 0],
      ['Bad payload', 'arg', 0, 0],
      ['Unknown command', 'vert_utdatert', 0, 0],
      ['The native component rejected the request.', 'vert_utdatert', 0, 0],
      ['The native component rejected the request.', 'vert_utdatert', 0, 0],
      ['bridge threw', null, 0, 0],
      ['bridge rejected', null, 0, 0],
    ]);
  });

  it('times out on the injected clock, not before', async () => {
    const side = await aapneSide(felles.nettleser, felles.sidefil);
    const r = await side.evaluate(async () => {
      const { lagKlokke, rolig } = window.testverktoy;
      const klokke = lagKlokke();
      const megler = new SkarvlinForespoersler(() => 'ok', klokke.settTimer, klokke.fjernTimer);
      let utfall = 'pending';
      const standard = megler.beOm('meg', {}, 'meg').catch((e) => { utfall = [e.message, e.kode]; });
      let kort = 'pending';
      megler.beOm('meg', {}, 'meg', { timeout: 5000 }).catch((e) => { kort = e.kode; });
      await rolig();
      klokke.frem(4999);
      await rolig();
      const kortFoer = kort;
      klokke.frem(1);
      await rolig();
      const kortEtter = kort;
      klokke.frem(120000 - 5000 - 1);
      await rolig();
      const foer = utfall;
      klokke.frem(1);
      await standard;
      // A reply after the time-out is dropped.
      const sen = megler.motta({ type: 'meg', request_id: megler.sesjon + '-1' });
      return { kortFoer, kortEtter, foer, utfall, sen };
    });
    assert.equal(r.kortFoer, 'pending');
    assert.equal(r.kortEtter, 'nett');
    assert.equal(r.foer, 'pending');
    assert.deepEqual(r.utfall, ['The request timed out.', 'nett']);
    assert.equal(r.sen, true);
  });

  it('never sends a request that avbrytAlle rejected before its send', async () => {
    const side = await aapneSide(felles.nettleser, felles.sidefil);
    const r = await side.evaluate(async () => {
      const { lagKlokke, rolig } = window.testverktoy;
      const klokke = lagKlokke();
      const sendt = [];
      const megler = new SkarvlinForespoersler((k) => { sendt.push(k.command); return 'ok'; },
        klokke.settTimer, klokke.fjernTimer);
      const forste = megler.beOm('meg', {}, 'meg');
      await rolig();
      const andre = megler.beOm('pakker', {}, 'pakker');
      megler.avbrytAlle();
      const utfall = await Promise.allSettled([forste, andre]);
      await rolig();
      return {
        sendt,
        utfall: utfall.map((u) => [u.status, u.reason?.message, u.reason?.kode]),
        timere: klokke.antall(),
      };
    });
    assert.deepEqual(r.sendt, ['meg'], 'the second request was rejected before it was sent');
    assert.deepEqual(r.utfall, [
      ['rejected', 'The session changed.', 'avbrutt'],
      ['rejected', 'The session changed.', 'avbrutt'],
    ]);
    assert.equal(r.timere, 0);
  });

  it('rejects the request when its event callback throws', async () => {
    const side = await aapneSide(felles.nettleser, felles.sidefil);
    const r = await side.evaluate(async () => {
      const { rolig } = window.testverktoy;
      const megler = new SkarvlinForespoersler(() => 'ok');
      const lovnad = megler.beOm('utsnitt', {}, 'utsnitt_ferdig', {
        onEvent: () => { throw new TypeError('draw failed'); },
      });
      await rolig();
      megler.motta({ type: 'utsnitt', request_id: megler.sesjon + '-1' });
      try {
        await lovnad;
        return 'resolved';
      } catch (e) {
        return [e.name, e.message];
      }
    });
    assert.deepEqual(r, ['TypeError', 'draw failed']);
  });

  it('claims only events that carry a request id', async () => {
    const side = await aapneSide(felles.nettleser, felles.sidefil);
    const r = await side.evaluate(() => {
      const megler = new SkarvlinForespoersler(() => 'ok');
      return [
        megler.motta({ type: 'prosjekt' }),
        megler.motta({ type: 'x', request_id: null }),
        megler.motta({ type: 'x', request_id: 'unknown-1' }),
        megler.motta(null),
      ];
    });
    assert.deepEqual(r, [false, false, true, false]);
  });

  it('numbers requests per page load under a load tag that differs between loads', async () => {
    const side = await aapneSide(felles.nettleser, felles.sidefil);
    const lesIder = () => side.evaluate(async () => {
      const { rolig } = window.testverktoy;
      const sendt = [];
      const megler = new SkarvlinForespoersler((k) => { sendt.push(k.request_id); return 'ok'; });
      megler.beOm('meg', {}, 'meg').catch(() => {});
      megler.beOm('meg', {}, 'meg').catch(() => {});
      const importId = megler.nyImportId();
      await rolig();
      megler.avbrytAlle();
      return { sesjon: megler.sesjon, sendt, importId };
    });
    const forste = await lesIder();
    await side.reload();
    const andre = await lesIder();
    for (const l of [forste, andre]) {
      assert.match(l.sesjon, /^[0-9a-z]+-[0-9a-z]+$/);
      assert.deepEqual(l.sendt, [l.sesjon + '-1', l.sesjon + '-2']);
      assert.equal(l.importId, l.sesjon + '-import-3');
    }
    assert.notEqual(forste.sesjon, andre.sesjon);
  });
});
