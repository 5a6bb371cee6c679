// The resident memory of the program and of the processes WebKit started for it,
// read from /proc, for the benchmarks that measure memory.

import { readdirSync, readFileSync } from 'node:fs';

export function rssKiB(pid) {
  try {
    const m = /VmRSS:\s+(\d+)/.exec(readFileSync(`/proc/${pid}/status`, 'utf8'));
    return m ? Number(m[1]) : 0;
  } catch {
    return 0;
  }
}

export function comm(pid) {
  try {
    return readFileSync(`/proc/${pid}/comm`, 'utf8').trim();
  } catch {
    return '';
  }
}

// The process and all below it.
export function tree(pid) {
  const out = [pid];
  for (let i = 0; i < out.length; i++) {
    try {
      for (const t of readdirSync(`/proc/${out[i]}/task`))
        out.push(...readFileSync(`/proc/${out[i]}/task/${t}/children`, 'utf8').split(/\s+/).filter(Boolean).map(Number));
    } catch { /* gone */ }
  }
  return out;
}

// KiB of the program (ui) and of its web and network processes.
export function memory(pid) {
  const kids = tree(pid).slice(1);
  const sum = (prefix) => kids.filter((p) => comm(p).startsWith(prefix)).reduce((s, p) => s + rssKiB(p), 0);
  const ui = rssKiB(pid);
  const web = sum('WebKitWebProces');
  const net = sum('WebKitNetworkPr');
  return { ui, web, net, total: ui + web + net };
}
