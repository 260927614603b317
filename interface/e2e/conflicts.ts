// Repositories stopped in a merge, for the merge window's browser tests and benchmark.
import type { Repo } from './fixtures'

/** `count` numbered lines ("line 1" ...), with some lines replaced. */
export function numbered(count: number, change: Record<number, string> = {}): string {
  return Array.from({ length: count }, (_, i) => change[i + 1] ?? `line ${i + 1}`).join('\n') + '\n'
}

/** A repository stopped in a merge of `other` into main with the given file versions. */
export function conflicted(
  newRepo: () => Repo,
  base: Record<string, string | Buffer>,
  ours: Record<string, string | Buffer>,
  theirs: Record<string, string | Buffer>,
): Repo {
  const repo = newRepo()
  for (const [f, c] of Object.entries(base)) repo.write(f, c)
  repo.commitAll('base')
  repo.git('checkout', '-q', '-b', 'other')
  for (const [f, c] of Object.entries(theirs)) repo.write(f, c)
  repo.commitAll('theirs')
  repo.git('checkout', '-q', 'main')
  for (const [f, c] of Object.entries(ours)) repo.write(f, c)
  repo.commitAll('ours')
  repo.gitAllowingFailure('merge', '--no-edit', 'other')
  return repo
}
