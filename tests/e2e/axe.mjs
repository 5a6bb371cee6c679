// axe-core in the real window. The page's policy refuses eval, so axe's source and the
// runner travel together as one WebDriver script.

import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';

const axeSource = readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');

// Moderate rules that guard the page's structure: a regression fails as well.
const ALSO_ENFORCED = new Set(['landmark-unique', 'heading-order', 'page-has-heading-one']);

export const fails = (v) => v.impact === 'serious' || v.impact === 'critical' || ALSO_ENFORCED.has(v.id);

// One violation as report lines: the rule, and each element with axe's summary.
export const describe = (view, v) => `${view}: ${v.id} (${v.impact}) ${v.help}\n` +
  v.nodes.map((n) => `    ${n.target}\n      ${n.html}\n      ${n.summary?.replace(/\n/g, '\n      ')}`).join('\n');

// The failing violations of the page as it is now, as report lines (empty when clean).
export async function failingViolations(app, view) {
  return (await runAxe(app)).found.filter(fails).map((v) => describe(view, v));
}

// The WCAG 2.1 A/AA and best-practice rules over the whole document, plus the contrast
// of shown placeholders: {found: violations, measured: placeholders measured}.
export async function runAxe(app) {
  const raw = await app.driver.executeAsyncScript(`${axeSource}
;(function (done) {
  window.axe.run(document, {
    runOnly: { type: 'tag', values: ['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa', 'best-practice'] },
    resultTypes: ['violations'],
  }).then((r) => {
    const found = r.violations.map((v) => ({
      id: v.id, impact: v.impact, help: v.help,
      nodes: v.nodes.map((n) => ({ target: n.target.join(' '), html: n.html.slice(0, 200), summary: n.failureSummary })),
    }));
    // axe leaves placeholders out; they are text too. WebKit's computed style has no
    // placeholder colour, so it is read from the style sheets (the last matching rule,
    // layers, media and nesting followed) and measured with axe's colour tools against
    // the field's background.
    const placeholderColour = (el) => {
      let value = null;
      const walk = (rules, parent) => {
        for (const r of rules) {
          if (r instanceof CSSMediaRule) { if (matchMedia(r.media.mediaText).matches) walk(r.cssRules, parent); continue; }
          if (r instanceof CSSSupportsRule) { if (CSS.supports(r.conditionText)) walk(r.cssRules, parent); continue; }
          if (r instanceof CSSStyleRule) {
            const sels = r.selectorText.split(',').map((x) => x.trim())
              .map((x) => (parent ? (x.includes('&') ? x.replaceAll('&', parent) : parent + ' ' + x) : x));
            for (const sel of sels) {
              if (!sel.includes('::placeholder')) continue;
              const base = sel.replace(/::placeholder/g, '').trim() || '*';
              let hit = false;
              try { hit = el.matches(base); } catch { /* a selector this engine does not take */ }
              const c = r.style.getPropertyValue('color');
              if (hit && c) value = c;
            }
            if (r.cssRules && r.cssRules.length) walk(r.cssRules, sels.join(', '));
            continue;
          }
          if (r.cssRules) walk(r.cssRules, parent);
        }
      };
      for (const sheet of document.styleSheets) {
        try { walk(sheet.cssRules, null); } catch { /* a sheet of another origin */ }
      }
      if (!value) return null;
      const probe = document.createElement('span');
      probe.style.color = value;
      el.parentElement.append(probe);
      const resolved = getComputedStyle(probe).color;
      probe.remove();
      return resolved;
    };
    const { color } = window.axe.commons;
    window.axe.setup();
    const faint = [];
    let measured = 0;
    try {
      for (const el of document.querySelectorAll('input[placeholder]:placeholder-shown, textarea[placeholder]:placeholder-shown')) {
        if (!el.getClientRects().length || el.closest('[aria-hidden="true"]')) continue;
        const shown = placeholderColour(el);
        if (!shown) continue;
        const fg = new color.Color().parseString(shown);
        const bg = color.getBackgroundColor(el, []);
        if (!bg) continue;
        const ratio = color.getContrast(bg, fg);
        measured++;
        if (ratio < 4.5) faint.push({ target: 'placeholder "' + el.placeholder + '"', html: el.outerHTML.slice(0, 200), summary: 'placeholder contrast ' + ratio.toFixed(2) });
      }
    } finally {
      window.axe.teardown();
    }
    if (faint.length) found.push({ id: 'placeholder-contrast', impact: 'serious', help: 'Placeholders must meet the text contrast ratio', nodes: faint });
    done(JSON.stringify({ found, measured }));
  }, (e) => done(JSON.stringify({ error: String(e) })));
})(arguments[arguments.length - 1]);`);
  const out = JSON.parse(raw);
  if (out.error) throw new Error(`axe: ${out.error}`);
  return out;
}

