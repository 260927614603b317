// Big repositories made fast for the browser tests and benchmarks: whole trees written by git's
// plumbing (one blob, mktree) rather than files on disk and git add.
import { execFileSync } from 'node:child_process'
import fs from 'node:fs'
import os from 'node:os'
import path from 'node:path'
import type { Repo } from './fixtures'

/**
 * A commit on main adding `count` files, `d000/f000.txt` on, in folders of a hundred, all
 * holding "wide file", and one after it ("tidy") taking them out again, so the working tree
 * stays small.
 */
export function wideCommit(repo: Repo, count: number): void {
  repo.write('README.md', 'wide\n')
  repo.commitAll('first')
  const blob = repo.gitWithInput('wide file\n', 'hash-object', '-w', '--stdin').trim()
  const folders: string[] = []
  for (let start = 0; start < count; start += 100) {
    const entries: string[] = []
    for (let i = start; i < Math.min(count, start + 100); i++) entries.push(`100644 blob ${blob}\t${widePath(i).split('/')[1]}\n`)
    folders.push(entries.join(''))
  }
  const trees = repo.gitWithInput(folders.join('\n'), 'mktree', '--batch').trim().split('\n')
  const readme = repo.git('rev-parse', 'HEAD:README.md').trim()
  const root = repo.gitWithInput(
    `100644 blob ${readme}\tREADME.md\n` + trees.map((tree, k) => `040000 tree ${tree}\t${widePath(k * 100).split('/')[0]}\n`).join(''),
    'mktree').trim()
  const wide = repo.gitWithInput(`${count} files\n`, 'commit-tree', root, '-p', 'HEAD').trim()
  const tidy = repo.gitWithInput('tidy\n', 'commit-tree', 'HEAD^{tree}', '-p', wide).trim()
  repo.git('update-ref', 'refs/heads/main', tidy)
}

export const widePath = (i: number) => `d${String(Math.floor(i / 100)).padStart(3, '0')}/f${String(i % 100).padStart(3, '0')}.txt`

/**
 * A linear history of `count` commits on main, made in one fast-import run: each changes
 * counter.txt and carries a body, as a long-lived project's history does.
 */
export function longHistory(repo: Repo, count: number): void {
  const stream: string[] = []
  for (let n = 1; n <= count; n++) {
    const message = `Commit ${n}\n\nWhy commit ${n} was made.\n`
    const when = `${1700000000 + n * 60} +0000`
    const data = `${n}\n`
    stream.push(`commit refs/heads/main\nauthor Author ${n % 23} <a${n % 23}@example.com> ${when}\n` +
      `committer Author ${n % 23} <a${n % 23}@example.com> ${when}\ndata ${Buffer.byteLength(message)}\n${message}` +
      `M 100644 inline counter.txt\ndata ${data.length}\n${data}\n`)
  }
  repo.gitWithInput(stream.join(''), 'fast-import', '--quiet')
  repo.git('reset', '-q', '--hard', 'main')
}

/**
 * values.ts of `lines` lines changed by `commits` commits, each rewriting `lines / 400` lines
 * spread over the file, so its blame has runs from every commit; made in one fast-import run.
 */
export function blamedFile(repo: Repo, lines: number, commits: number): void {
  const text = Array.from({ length: lines }, (_, i) => `export const value${i} = compute(${i}) // first`)
  const stream: string[] = []
  const perCommit = Math.max(1, Math.floor(lines / 400))
  for (let c = 0; c < commits; c++) {
    if (c > 0) {
      for (let k = 0; k < perCommit; k++) {
        const line = (c * 37 + k * 1009) % lines
        text[line] = `export const value${line} = revised(${line}, ${c}) // commit ${c}`
      }
    }
    const body = text.join('\n') + '\n'
    const message = `Change ${c}: revise some values\n`
    const when = `${1700000000 + c * 600} +0200`
    stream.push(`commit refs/heads/main\nauthor Author ${c % 17} <a${c % 17}@example.com> ${when}\n` +
      `committer Author ${c % 17} <a${c % 17}@example.com> ${when}\ndata ${Buffer.byteLength(message)}\n${message}` +
      `M 100644 inline values.ts\ndata ${Buffer.byteLength(body)}\n${body}\n`)
  }
  repo.gitWithInput(stream.join(''), 'fast-import', '--quiet')
  repo.git('reset', '-q', '--hard', 'main')
}

/**
 * A history shaped like a long-lived project's, seeded once per machine and copied for each
 * use: about 80 000 commits reachable from main (the trunk, with side branches merged back
 * now and then), `branches` local branches forked from all over it (every other one also on
 * "origin"), and `tags` tags on the trunk, every third one annotated. Packed refs and a commit
 * graph, as a clone or a routine gc leaves them. Made with one fast-import run; the seed is
 * kept under the system's temporary folder, named by its shape.
 */
export function largeHistory(repo: Repo, { branches = 10_000, tags = 10_000 } = {}): void {
  const seed = path.join(os.tmpdir(), 'velmor-bench-seeds', `large-history-1-${branches}-${tags}`)
  if (!fs.existsSync(path.join(seed, 'ready'))) {
    fs.rmSync(seed, { recursive: true, force: true })
    fs.mkdirSync(seed, { recursive: true })
    const build = path.join(seed, 'repo')
    // fast-import's heap grows and shrinks by the commit: glibc handing the memory back each time
    // took most of its run
    const env = { ...process.env, GIT_CONFIG_NOSYSTEM: '1', GIT_CONFIG_GLOBAL: '/dev/null', MALLOC_TOP_PAD_: String(1 << 29) }
    const git = (args: string[], input?: string) => execFileSync('git', ['-C', build, ...args], { env, input, maxBuffer: 1 << 30 })
    execFileSync('git', ['init', '-q', '-b', 'main', build], { env })
    git(['fast-import', '--quiet'], largeHistoryStream(branches, tags))
    git(['symbolic-ref', 'refs/remotes/origin/HEAD', 'refs/remotes/origin/main'])
    git(['pack-refs', '--all'])
    git(['commit-graph', 'write', '--reachable'])
    git(['reset', '-q', '--hard', 'main'])
    fs.writeFileSync(path.join(seed, 'ready'), '')
  }
  fs.rmSync(path.join(repo.dir, '.git'), { recursive: true, force: true })
  fs.cpSync(path.join(seed, 'repo'), repo.dir, { recursive: true })
}

/** The fast-import stream of `largeHistory`, the same on every machine (its randomness is seeded). */
function largeHistoryStream(branches: number, tags: number): string {
  let state = 7
  const random = () => ((state = (state * 1103515245 + 12345) % 2 ** 31) / 2 ** 31)
  const out: string[] = []
  let mark = 0
  let when = 1_500_000_000
  const commit = (ref: string, parents: number[], file: string, subject: string): number => {
    mark++
    when += 30 + Math.floor(random() * 60)
    const author = `Author ${mark % 37} <a${mark % 37}@example.com> ${when} +0000`
    const message = `${subject}\n\nWhy ${subject.toLowerCase()} was needed.\n`
    out.push(`commit ${ref}\nmark :${mark}\nauthor ${author}\ncommitter ${author}\n` +
      `data ${Buffer.byteLength(message)}\n${message}` +
      (parents.length ? `from :${parents[0]}\n` : '') + parents.slice(1).map((p) => `merge :${p}\n`).join('') +
      `M 100644 inline ${file}\ndata ${String(mark % 10).length + 1}\n${mark % 10}\n\n`)
    return mark
  }
  const TRUNK = 76_000
  const trunk: number[] = []
  const tips: number[] = []
  const finished: number[] = []
  let tagged = 0
  while (trunk.length < TRUNK) {
    const parents = trunk.length ? [trunk[trunk.length - 1]] : []
    // now and then a finished branch comes back by a merge
    if (finished.length && random() < 0.02) parents.push(finished.pop()!)
    trunk.push(commit('refs/heads/main', parents, `src/d${trunk.length % 20}/m${Math.floor(trunk.length / 20) % 35}.txt`, `Change ${trunk.length}`))
    // branches start all over the history
    if (tips.length < branches && random() < (branches / TRUNK) * 1.05) {
      let tip = trunk[trunk.length - 1]
      const name = `refs/heads/topic/${String(tips.length).padStart(5, '0')}`
      for (let k = 1 + Math.floor(random() * 2); k > 0; k--) tip = commit(name, [tip], `topic/${tips.length}.txt`, `Work on topic ${tips.length}`)
      tips.push(tip)
      if (random() < 0.3) finished.push(tip)
    }
    if (tagged < tags && trunk.length % Math.max(1, Math.floor(TRUNK / tags)) === 0) {
      const name = `v${Math.floor(tagged / 100)}.${tagged % 100}.0`
      if (tagged % 3 === 0) {
        const message = `Release ${name}\n`
        out.push(`tag ${name}\nfrom :${trunk[trunk.length - 1]}\ntagger Releaser <r@example.com> ${when} +0000\n` +
          `data ${Buffer.byteLength(message)}\n${message}\n`)
      } else {
        out.push(`reset refs/tags/${name}\nfrom :${trunk[trunk.length - 1]}\n\n`)
      }
      tagged++
    }
  }
  while (tips.length < branches) tips.push(commit(`refs/heads/topic/${String(tips.length).padStart(5, '0')}`, [trunk[trunk.length - 1]], `topic/${tips.length}.txt`, `Work on topic ${tips.length}`))
  tips.forEach((tip, n) => {
    const name = `topic/${String(n).padStart(5, '0')}`
    out.push(`reset refs/heads/${name}\nfrom :${tip}\n\n`)
    if (n % 2 === 0) out.push(`reset refs/remotes/origin/${name}\nfrom :${tip}\n\n`)
  })
  out.push(`reset refs/remotes/origin/main\nfrom :${trunk[trunk.length - 1]}\n\n`)
  out.push(`reset refs/heads/main\nfrom :${trunk[trunk.length - 1]}\n\n`)
  return out.join('')
}
