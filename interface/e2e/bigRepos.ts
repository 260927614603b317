// Big repositories made fast for the browser tests and benchmarks: whole commits written by one
// fast-import run rather than files on disk and git add.
import type { Repo } from './fixtures'

/**
 * A commit on main adding `count` files, `d000/f000.txt` on, in folders of a hundred, and one
 * after it ("tidy") taking them out again, so the working tree stays small.
 */
export function wideCommit(repo: Repo, count: number): void {
  repo.write('README.md', 'wide\n')
  repo.commitAll('first')
  const files: string[] = []
  for (let i = 0; i < count; i++) {
    const text = `file ${i}\n`
    files.push(`M 100644 inline ${widePath(i)}\ndata ${Buffer.byteLength(text)}\n${text}\n`)
  }
  const message = `${count} files\n`
  const when = '1700000000 +0000'
  const header = (text: string) => `commit refs/heads/main\nauthor Ada Lovelace <ada@example.com> ${when}\n` +
    `committer Ada Lovelace <ada@example.com> ${when}\ndata ${Buffer.byteLength(text)}\n${text}`
  const readme = 'M 100644 inline README.md\ndata 5\nwide\n\n'
  repo.gitWithInput(`${header(message)}from refs/heads/main^0\n${files.join('')}\n${header('tidy\n')}deleteall\n${readme}`, 'fast-import', '--quiet')
  repo.git('reset', '-q', '--hard', 'main')
}

export const widePath = (i: number) => `d${String(Math.floor(i / 100)).padStart(3, '0')}/f${String(i % 100).padStart(3, '0')}.txt`
