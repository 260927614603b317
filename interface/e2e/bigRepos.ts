// Big repositories made fast for the browser tests and benchmarks: whole trees written by git's
// plumbing (one blob, mktree) rather than files on disk and git add.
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
