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
