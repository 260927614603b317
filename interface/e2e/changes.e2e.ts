// The Changes tab against real repositories: ticking and unticking files, staging single lines,
// committing (co-authors, amend, a refusing hook, push to a bare remote), undoing the last commit,
// discarding a file, the stopped-operation banner through a merge and a rebase, a push that
// puts uncommitted edits back with conflicts, and files edited again while their diff is shown.
import fs from 'node:fs'
import os from 'node:os'
import path from 'node:path'
import type { Page } from '@playwright/test'
import { expect, test, toastShown, type Repo } from './fixtures'

// each test runs several git commands and refreshes through the whole window
test.describe.configure({ timeout: 120_000 })

const row = (page: Page, file: string) => page.locator(`[data-changed-file][data-path="${file}"]`)
const box = (page: Page, file: string) => page.getByRole('checkbox', { name: `Stage ${file}`, exact: true })
const stagedNames = (repo: Repo) => repo.git('diff', '--cached', '--name-only').trim().split('\n').filter(Boolean)
const banner = (page: Page) => page.locator('[data-operation-banner]')

function numbered(count: number, change: Record<number, string> = {}): string {
  return Array.from({ length: count }, (_, i) => change[i + 1] ?? `line ${i + 1}`).join('\n') + '\n'
}

/** A repository with one committed file changed, open in the main window once it is staged. */
async function oneChange(newRepo: () => Repo, openMain: (roots: string[]) => Promise<Page>): Promise<{ repo: Repo; page: Page }> {
  const repo = newRepo()
  repo.write('a.txt', 'one\n')
  repo.commitAll('first')
  repo.write('a.txt', 'two\n')
  const page = await openMain([repo.dir])
  await expect(box(page, 'a.txt')).toBeChecked({ timeout: 15000 })
  return { repo, page }
}

/** A repository stopped in a merge of `other` into main with the given file versions (null: deleted). */
function stoppedMerge(newRepo: () => Repo, base: Record<string, string>, ours: Record<string, string | null>, theirs: Record<string, string | null>): Repo {
  const repo = newRepo()
  for (const [f, c] of Object.entries(base)) repo.write(f, c)
  repo.commitAll('base')
  const apply = (side: Record<string, string | null>) => {
    for (const [f, c] of Object.entries(side)) {
      if (c === null) repo.git('rm', '-q', f)
      else repo.write(f, c)
    }
  }
  repo.git('checkout', '-q', '-b', 'other')
  apply(theirs)
  repo.commitAll('theirs')
  repo.git('checkout', '-q', 'main')
  apply(ours)
  repo.commitAll('ours')
  repo.gitAllowingFailure('merge', '--no-edit', 'other')
  return repo
}

/** A bare remote made from `seed` (one file in one commit), and a repository whose main tracks it. */
function withRemote(newRepo: () => Repo, file: string, content: string): { seed: Repo; repo: Repo; remote: string } {
  const seed = newRepo()
  seed.write(file, content)
  seed.commitAll('first')
  const remote = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'velmor-e2e-remote-')), 'origin.git')
  seed.git('clone', '-q', '--bare', seed.dir, remote)
  const repo = newRepo()
  repo.git('remote', 'add', 'origin', remote)
  repo.git('fetch', '-q', 'origin')
  repo.git('reset', '-q', '--hard', 'origin/main')
  repo.git('branch', '-q', '--set-upstream-to=origin/main', 'main')
  return { seed, repo, remote }
}

test('ticks and unticks files; an unticked file stays unstaged across refreshes', async ({ openMain, newRepo, needs }) => {
  needs('repository_snapshot', 'stage', 'unstage')
  const repo = newRepo()
  repo.write('a.txt', 'one\n')
  repo.commitAll('first')
  repo.write('a.txt', 'two\n')
  repo.write('new.txt', 'new\n')
  const page = await openMain([repo.dir])

  // new changes are staged by themselves
  await expect(box(page, 'new.txt')).toBeChecked({ timeout: 15000 })
  await expect(box(page, 'a.txt')).toBeChecked()
  expect(stagedNames(repo).sort(), 'auto-staged').toEqual(['a.txt', 'new.txt'])
  await expect(row(page, 'new.txt').locator('[data-badge]')).toHaveText('A')

  await box(page, 'a.txt').click()
  await expect(box(page, 'a.txt')).not.toBeChecked({ timeout: 10000 })
  expect(stagedNames(repo), 'after unticking').toEqual(['new.txt'])

  // a later change on disk refreshes the list; the unticked file stays out
  repo.write('later.txt', 'later\n')
  await expect(box(page, 'later.txt')).toBeChecked({ timeout: 15000 })
  await expect(box(page, 'a.txt')).not.toBeChecked()
  expect(stagedNames(repo).sort(), 'after the refresh').toEqual(['later.txt', 'new.txt'])

  await box(page, 'a.txt').click()
  await expect(box(page, 'a.txt')).toBeChecked({ timeout: 10000 })
  expect(stagedNames(repo).sort(), 'ticked again').toEqual(['a.txt', 'later.txt', 'new.txt'])
})

test('stages two lines of a file, commits them, then amends the message', async ({ openMain, newRepo, needs }) => {
  needs('stage_lines', 'commit', 'amend_commit', 'last_commit_message')
  const repo = newRepo()
  repo.write('f.txt', numbered(40))
  repo.commitAll('first')
  repo.write('f.txt', numbered(40, { 3: 'three', 20: 'twenty', 37: 'thirty-seven' }))
  const page = await openMain([repo.dir])
  await expect(box(page, 'f.txt')).toBeChecked({ timeout: 15000 })
  await box(page, 'f.txt').click()
  await expect(box(page, 'f.txt')).not.toBeChecked({ timeout: 10000 })

  await row(page, 'f.txt').click()
  const changed = page.locator('[data-row-scroller][data-side="right"] .code-line[data-kind="changed"]')
  await expect(changed).toHaveCount(3, { timeout: 10000 })
  await changed.nth(0).click()
  await changed.nth(2).click()
  await page.getByRole('button', { name: 'Stage 2 lines' }).click()
  await expect.poll(() => repo.git('diff', '--cached', '--unified=0').match(/^\+[^+].*$/gm), { timeout: 10000 })
    .toEqual(['+three', '+thirty-seven'])
  // partly staged now
  await expect(box(page, 'f.txt')).toHaveJSProperty('indeterminate', true, { timeout: 10000 })

  await page.getByLabel('Summary').fill('Two lines')
  await page.getByLabel('Summary').press('Alt+Enter')
  await expect(page.getByText('Committed, not pushed')).toBeVisible({ timeout: 10000 })
  expect(repo.git('show', '--format=', '--unified=0', 'HEAD').match(/^\+[^+].*$/gm), 'committed lines').toEqual(['+three', '+thirty-seven'])
  expect(repo.git('diff', '--unified=0').match(/^\+[^+].*$/gm), 'still in the working tree').toEqual(['+twenty'])

  await page.getByRole('checkbox', { name: 'Amend' }).check()
  await expect(page.getByLabel('Summary')).toHaveValue('Two lines', { timeout: 10000 })
  await page.getByLabel('Summary').fill('Two lines, amended')
  await page.getByLabel('Summary').press('Alt+Enter')
  await expect(page.getByText('Amended, not pushed')).toBeVisible({ timeout: 10000 })
  expect(repo.git('log', '--format=%s').trim().split('\n'), 'history').toEqual(['Two lines, amended', 'first'])
  await expect(page.getByRole('checkbox', { name: 'Amend' })).not.toBeChecked()
})

test('stages the first of two changed rows of one change where it is shown', async ({ openMain, newRepo, needs }) => {
  needs('stage_lines')
  const repo = newRepo()
  repo.write('f.txt', 'a\nb\nc\n')
  repo.commitAll('first')
  repo.write('f.txt', 'A\nB\nc\n')
  const page = await openMain([repo.dir])
  await expect(box(page, 'f.txt')).toBeChecked({ timeout: 15000 })
  await box(page, 'f.txt').click()
  await expect(box(page, 'f.txt')).not.toBeChecked({ timeout: 10000 })

  await row(page, 'f.txt').click()
  const changed = page.locator('[data-row-scroller][data-side="right"] .code-line[data-kind="changed"]')
  await expect(changed).toHaveCount(2, { timeout: 10000 })
  await changed.nth(0).click()
  await page.getByRole('button', { name: 'Stage 1 line' }).click()
  // the row's new line in the row's place: never b before A
  await expect.poll(() => repo.git('show', ':f.txt'), { timeout: 10000 }).toBe('A\nb\nc\n')
  expect(repo.read('f.txt').toString(), 'the file on disk').toBe('A\nB\nc\n')
})

test('a co-author ends up as a trailer; a hook that refuses keeps every field and amend as it was', async ({ openMain, newRepo, needs }) => {
  needs('commit', 'amend_commit')
  const { repo, page } = await oneChange(newRepo, openMain)

  await page.getByRole('button', { name: 'Add a co-author' }).click()
  await page.getByLabel('Co-authors').fill('  Ada Lovelace <ada@example.com>  \n\n')
  await page.getByLabel('Summary').fill('With a co-author')
  await page.getByLabel('Description').fill('Written together.')
  await page.getByLabel('Summary').press('Alt+Enter')
  await expect(page.getByText('Committed, not pushed')).toBeVisible({ timeout: 10000 })
  const message = repo.git('log', '-1', '--format=%B')
  expect(message, 'message').toContain('With a co-author\n\nWritten together.')
  expect(message.match(/^co-authored-by: .*$/gim), 'trailers').toEqual(['Co-Authored-By: Ada Lovelace <ada@example.com>'])

  // a commit-msg hook that refuses: everything typed comes back, amend stays on
  const hook = path.join(repo.dir, '.git', 'hooks', 'commit-msg')
  fs.writeFileSync(hook, '#!/bin/sh\necho "no commits today" >&2\nexit 1\n', { mode: 0o755 })
  await page.getByRole('checkbox', { name: 'Amend' }).check()
  await expect(page.getByLabel('Summary')).toHaveValue('With a co-author', { timeout: 10000 })
  // the trailer goes back to the co-author field rather than into the description
  await expect(page.getByLabel('Description')).toHaveValue('Written together.')
  await expect(page.getByLabel('Co-authors')).toHaveValue('Ada Lovelace <ada@example.com>')
  await page.getByLabel('Summary').fill('Reworded')
  await page.getByLabel('Co-authors').fill('Bob <bob@example.com>')
  await page.getByLabel('Summary').press('Alt+Enter')
  await expect(page.getByText(/no commits today/).first()).toBeVisible({ timeout: 10000 })
  await expect(page.getByLabel('Summary')).toHaveValue('Reworded')
  await expect(page.getByLabel('Description')).toHaveValue('Written together.')
  await expect(page.getByLabel('Co-authors')).toHaveValue('Bob <bob@example.com>')
  await expect(page.getByRole('checkbox', { name: 'Amend' })).toBeChecked()

  // the retry amends rather than making a new commit
  fs.rmSync(hook)
  await page.getByLabel('Summary').press('Alt+Enter')
  await expect(page.getByText('Amended, not pushed')).toBeVisible({ timeout: 10000 })
  expect(repo.git('log', '--format=%s').trim().split('\n'), 'history').toEqual(['Reworded', 'first'])
  expect(repo.git('log', '-1', '--format=%B').match(/^co-authored-by: .*$/gim), 'trailers after the amend').toEqual(['Co-Authored-By: Bob <bob@example.com>'])
})

test('commits and pushes to a bare remote, then undoes the last commit', async ({ openMain, newRepo, needs }) => {
  needs('commit', 'push', 'undo_last_commit')
  const { repo, remote } = withRemote(newRepo, 'README.md', 'hello\n')
  repo.write('README.md', 'hello again\n')
  const page = await openMain([repo.dir])
  await expect(box(page, 'README.md')).toBeChecked({ timeout: 15000 })

  await page.getByLabel('Summary').fill('Say it again')
  await page.getByRole('button', { name: 'Commit & Push' }).click()
  await expect(page.getByText('Committed and pushed')).toBeVisible({ timeout: 15000 })
  expect(repo.git('--git-dir', remote, 'rev-parse', 'main').trim(), 'remote main').toBe(repo.git('rev-parse', 'HEAD').trim())

  await page.getByRole('button', { name: 'Undo Last Commit' }).click()
  await expect(page.getByText('Last commit undone — its changes are still staged')).toBeVisible({ timeout: 10000 })
  expect(repo.git('log', '--format=%s').trim(), 'history').toBe('first')
  expect(stagedNames(repo), 'staged again').toEqual(['README.md'])
  fs.rmSync(path.dirname(remote), { recursive: true, force: true })
})

test('discards a file only after confirming', async ({ openMain, newRepo, needs }) => {
  needs('discard_changes')
  const { repo, page } = await oneChange(newRepo, openMain)

  await row(page, 'a.txt').click({ button: 'right' })
  await page.getByRole('menuitem', { name: 'Discard change' }).click()
  const dialog = page.getByRole('alertdialog')
  await expect(dialog.getByText('Discard changes to a.txt?')).toBeVisible()
  await dialog.getByRole('button', { name: 'Keep Them' }).click()
  expect(repo.read('a.txt').toString(), 'kept').toBe('two\n')

  await row(page, 'a.txt').click({ button: 'right' })
  await page.getByRole('menuitem', { name: 'Discard change' }).click()
  await page.getByRole('alertdialog').getByRole('button', { name: 'Discard' }).click()
  await expect(page.getByText('Discarded changes to 1 file')).toBeVisible({ timeout: 10000 })
  expect(repo.read('a.txt').toString(), 'discarded').toBe('one\n')
  await expect(page.getByText('No local changes')).toBeVisible({ timeout: 10000 })
})

test('a merge stopped on two files: one resolved in its window, one in the right pane, then Commit Merge', async ({ openMain, newRepo, needs, context }) => {
  needs('conflict_shape', 'merge_view', 'resolve_merge', 'resolve_whole_file', 'continue_stopped_operation')
  const repo = stoppedMerge(newRepo,
    { 'conflict.txt': numbered(20), 'gone.txt': 'kept\n' },
    { 'conflict.txt': numbered(20, { 5: 'ours' }), 'gone.txt': 'changed by us\n' },
    { 'conflict.txt': numbered(20, { 5: 'theirs' }), 'gone.txt': null })
  const page = await openMain([repo.dir])
  await expect(banner(page)).toContainText('Merge stopped', { timeout: 15000 })
  await expect(banner(page)).toContainText('2 files still have conflicts.')
  await expect(banner(page).getByRole('button', { name: 'Commit Merge' })).toBeDisabled()
  await expect(row(page, 'conflict.txt').locator('[data-badge]')).toHaveText('!')

  const [merge] = await Promise.all([context.waitForEvent('page'), row(page, 'conflict.txt').click()])
  await expect(page.getByText('Opened in the merge tool')).toBeVisible({ timeout: 10000 })
  await merge.locator('[aria-label="Take ours"][data-conflict="0"]').click({ timeout: 15000 })
  await Promise.all([merge.waitForEvent('close'), merge.getByRole('button', { name: 'Save & Stage' }).click()])
  await expect(banner(page)).toContainText('gone.txt still has conflicts.', { timeout: 10000 })

  await row(page, 'gone.txt').click()
  await page.getByRole('button', { name: 'Keep Mine' }).click()
  await expect(banner(page)).toContainText('Everything is resolved and staged.', { timeout: 10000 })
  await banner(page).getByRole('button', { name: 'Commit Merge' }).click()
  await expect(page.getByText('Finished the merge')).toBeVisible({ timeout: 10000 })
  await expect(banner(page)).toHaveCount(0)
  expect(repo.git('log', '-1', '--format=%P').trim().split(' '), 'merge parents').toHaveLength(2)
  expect(repo.read('conflict.txt').toString(), 'resolved text').toBe(numbered(20, { 5: 'ours' }))
  expect(repo.read('gone.txt').toString(), 'kept file').toBe('changed by us\n')
})

test('Abort asks first, Keep Going leaves the merge; a stopped rebase offers Continue', async ({ openMain, newRepo, needs }) => {
  needs('abort_stopped_operation')
  const repo = stoppedMerge(newRepo, { 'a.txt': 'base\n' }, { 'a.txt': 'ours\n' }, { 'a.txt': 'theirs\n' })
  const page = await openMain([repo.dir])
  await expect(banner(page)).toContainText('a.txt still has conflicts.', { timeout: 15000 })

  await banner(page).getByRole('button', { name: 'Abort' }).click()
  const dialog = page.getByRole('alertdialog')
  await expect(dialog.getByText('Abort the merge?')).toBeVisible()
  await dialog.getByRole('button', { name: 'Keep Going' }).click()
  await expect(dialog).toHaveCount(0)
  expect(repo.exists('.git/MERGE_HEAD'), 'still merging').toBe(true)
  await expect(banner(page)).toBeVisible()

  await banner(page).getByRole('button', { name: 'Abort' }).click()
  await page.getByRole('alertdialog').getByRole('button', { name: 'Abort' }).click()
  await expect(page.getByText('Abandoned the merge')).toBeVisible({ timeout: 10000 })
  expect(repo.exists('.git/MERGE_HEAD'), 'merge gone').toBe(false)
  await expect(banner(page)).toHaveCount(0)

  // a rebase of main onto other stops on the same file
  repo.git('checkout', '-q', 'other')
  repo.gitAllowingFailure('rebase', 'main')
  const rebase = await openMain([repo.dir])
  await expect(banner(rebase)).toContainText('Rebase stopped', { timeout: 15000 })
  await expect(banner(rebase).getByRole('button', { name: 'Continue' })).toBeDisabled()
})

test('a rebase stopped on a pick that came out empty says Continue drops it', async ({ openMain, newRepo, needs }) => {
  needs('repository_snapshot')
  const repo = newRepo()
  repo.write('f.txt', 'a\n')
  repo.commitAll('base')
  repo.write('f.txt', 'a\nb\n')
  repo.commitAll('change')
  repo.git('revert', '--no-edit', 'HEAD')
  repo.git('revert', '--no-edit', 'HEAD')
  // the revert of the revert moved before the revert: there it changes nothing
  repo.gitAllowingFailure('-c', "sequence.editor=sed -i '2{h;d};3{G}'", 'rebase', '-i', 'HEAD~3')
  expect(repo.exists('.git/rebase-merge'), 'stopped').toBe(true)
  const page = await openMain([repo.dir])
  await expect(banner(page)).toContainText('Rebase stopped', { timeout: 15000 })
  await expect(banner(page)).toContainText('This commit has nothing left to change here: continuing drops it from the branch.')
  await expect(banner(page).getByRole('button', { name: 'Continue' })).toBeEnabled()
})

test('a push whose pulled-in work clashes with uncommitted edits says so, and where the edits are kept', async ({ openMain, newRepo, needs }) => {
  needs('push', 'repository_snapshot')
  const { seed, repo, remote } = withRemote(newRepo, 'a.txt', 'one\n')
  repo.write('b.txt', 'mine\n')
  repo.commitAll('mine')
  // the remote moves on in a.txt, which the user is editing without committing
  seed.write('a.txt', 'theirs\n')
  seed.commitAll('theirs')
  seed.git('push', '-q', remote, 'main')
  repo.write('a.txt', 'edited\n')
  const page = await openMain([repo.dir])
  await expect(box(page, 'a.txt')).toBeChecked({ timeout: 15000 })

  await page.getByRole('button', { name: 'Push', exact: true }).click()
  await toastShown(page, 'Pushed, after pulling in 1 commit from the remote', 20000)
  await toastShown(page, /Your uncommitted edits to a\.txt clash with the changes that came in/, 10000)
  expect(repo.git('status', '--porcelain', '--', 'a.txt'), 'conflicted').toMatch(/^(UU|AA) a\.txt/)
  expect(repo.git('stash', 'list', '--format=%gs').trim(), 'the edits kept').toContain('autostash')
  fs.rmSync(path.dirname(remote), { recursive: true, force: true })
})

// A file edited again while its diff is shown: what the window staged by itself takes the new
// change too, and the pane shows it; a file staged in part before the window saw it keeps its
// index. git says what each pane must show: the staged text for a staged file, else the file's.
test('a file edited again while its diff is shown gets its new text staged and shown', async ({ openMain, newRepo, needs }) => {
  needs('repository_snapshot', 'stage', 'unstage', 'file_diff')
  test.setTimeout(240_000)
  const repo = newRepo()
  repo.write('tracked.txt', 'one\ntwo\n')
  repo.write('racy.txt', 'aaaa\ntwo\n')
  repo.write('partial.txt', 'one\ntwo\nthree\n')
  repo.commitAll('first')
  repo.write('tracked.txt', 'ONE\ntwo\n')
  repo.write('racy.txt', 'bbbb\ntwo\n')
  repo.write('big.ts', numbered(100_000))
  repo.write('added.txt', 'staged before\n')
  repo.write('untracked.txt', 'kept out\n')
  repo.git('add', 'added.txt')
  repo.write('partial.txt', 'ONE\ntwo\nthree\n')
  repo.git('add', 'partial.txt')
  repo.write('partial.txt', 'ONE\ntwo\nTHREE\n')
  const partlyStaged = repo.git('diff', '--cached', 'partial.txt')
  // stamped later than the index will be written: git reads the text of such an entry, since a
  // write in the same second could have left its size and time as they were
  const later = new Date(Date.now() + 3600_000)
  fs.utimesSync(path.join(repo.dir, 'racy.txt'), later, later)
  const page = await openMain([repo.dir])
  for (const file of ['tracked.txt', 'racy.txt', 'big.ts', 'added.txt', 'untracked.txt']) {
    await expect(box(page, file)).toBeChecked({ timeout: 30000 })
  }
  await box(page, 'untracked.txt').click()
  await expect.poll(() => stagedNames(repo), { timeout: 15000 }).not.toContain('untracked.txt')

  const firstRight = page.locator('[data-row-scroller][data-side="right"] .code-line').first()
  const mtime = (file: string) => fs.statSync(path.join(repo.dir, file)).mtime
  const cases: { file: string; before: string; after: string; racy?: boolean }[] = [
    { file: 'tracked.txt', before: 'ONE', after: 'UNO\ntwo\n' },
    { file: 'big.ts', before: 'line 1', after: numbered(100_000, { 1: 'the first line, changed' }) },
    { file: 'racy.txt', before: 'bbbb', after: 'cccc\ntwo\n', racy: true },
    { file: 'added.txt', before: 'staged before', after: 'changed after\n' },
    { file: 'untracked.txt', before: 'kept out', after: 'changed while kept out\n' },
  ]
  for (const { file, before, after, racy } of cases) {
    await row(page, file).click()
    await expect(firstRight, file).toContainText(before, { timeout: 30000 })
    const stamp = mtime(file)
    // The window may stage the edit as soon as it sees it; git is asked against the index as
    // it was before the edit, which is what the window itself starts from.
    const held = path.join(path.dirname(repo.dir), `${path.basename(repo.dir)}.index`)
    if (racy) fs.copyFileSync(path.join(repo.dir, '.git', 'index'), held)
    repo.write(file, after)
    // the same size and the same second as the version git holds: only a read of the text tells
    if (racy) fs.utimesSync(path.join(repo.dir, file), stamp, stamp)
    const first = after.slice(0, after.indexOf('\n'))
    if (racy) {
      expect(repo.gitWithIndex(held, 'diff', '--name-only', '--', file).trim(), 'git sees the racy change').toBe(file)
      fs.rmSync(held)
    }
    if (file === 'untracked.txt') {
      // and, in the same refresh, a file staged in part before the window saw it is left so
      repo.write('partial.txt', 'ONE\nTWO\nTHREE\n')
      await expect(firstRight, file).toContainText(first, { timeout: 30000 })
      expect(stagedNames(repo), file).not.toContain(file)
      expect(repo.git('diff', '--cached', 'partial.txt')).toBe(partlyStaged)
      await expect(box(page, 'partial.txt')).toHaveJSProperty('indeterminate', true)
      continue
    }
    // staged by itself, and the pane shows the staged text
    await expect.poll(() => repo.git('rev-parse', `:${file}`), { timeout: 30000, message: `${file} staged` })
      .toBe(repo.git('hash-object', '--', file))
    await expect(firstRight, file).toContainText(first, { timeout: 30000 })
  }
})
