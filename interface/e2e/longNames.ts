// The window sizes people use and the longest names they give, for the tests that check the
// window's layout holds: a 120-character branch in a folder whose name is 120 characters.
import fs from 'node:fs'
import path from 'node:path'
import type { Repo } from './fixtures'

export const sizes = [{ width: 1024, height: 700 }, { width: 1440, height: 900 }]
export const longBranch = `feature/${'a-rather-long-branch-name-'.repeat(5)}`.slice(0, 120)
export const longFolder = 'n'.repeat(60) + '-repository-whose-folder-name-is-as-long-as-any-a-user-would-ever-give'.slice(0, 60)

/**
 * A repository in a folder named `longFolder` (inside a fresh repository's folder), on
 * `longBranch` forked from main, with a.txt changed; `dir` is its folder.
 */
export function longNamed(newRepo: () => Repo): { repo: Repo; dir: string } {
  const repo = newRepo()
  const dir = path.join(repo.dir, longFolder)
  repo.git('init', '-q', '-b', 'main', dir)
  fs.writeFileSync(path.join(dir, 'a.txt'), 'one\n')
  repo.git('-C', dir, 'add', '-A')
  repo.git('-C', dir, 'commit', '-q', '-m', 'first')
  repo.git('-C', dir, 'checkout', '-q', '-b', longBranch)
  fs.writeFileSync(path.join(dir, 'a.txt'), 'two\n')
  return { repo, dir }
}
