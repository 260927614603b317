// The Worktrees tab against a real repository: converting a clone to the side-by-side layout
// with its uncommitted work (the window follows its checkout), making a worktree and seeing its
// changes, a removal from the Changes tab that fails and shows the worktree again, removing one
// after confirming, and flattening back into an ordinary clone.
import fs from 'node:fs'
import os from 'node:os'
import path from 'node:path'
import type { Page } from '@playwright/test'
import { expect, test, toastShown } from './fixtures'

const toast = (page: Page, text: string | RegExp) => page.locator('[data-sonner-toast]', { hasText: text })
const row = (page: Page, name: string) => page.getByTestId(`worktree-row-${name}`)

async function worktreesTab(page: Page): Promise<void> {
  await page.getByRole('tab', { name: /Worktrees/ }).click()
  await expect(page.getByTestId('worktrees-pane')).toBeVisible()
}

test('converts, makes a worktree, hides and shows it, removes it and flattens back', async ({ openMain, newRepo, needs }) => {
  needs('worktrees', 'worktree_layout', 'convert_worktree_layout', 'create_worktree', 'remove_worktree',
    'flatten_worktree_layout', 'worktree_folder_name', 'worktree_urls', 'ignored_in_worktree')
  const repo = newRepo()
  repo.write('README.md', 'hello\n')
  repo.write('.gitignore', '.env\n')
  repo.commitAll('first')
  repo.git('branch', 'feature')
  repo.write('README.md', 'staged\n')
  repo.git('add', 'README.md')
  repo.write('draft.txt', 'untracked\n')
  repo.write('.env', 'SECRET=1\n')
  const name = path.basename(repo.dir)
  const checkout = path.join(repo.dir, 'worktrees', name)

  const page = await openMain([repo.dir])
  await expect(page.locator('[data-branch]')).toHaveText('main', { timeout: 15000 })
  await worktreesTab(page)

  // Converting: the dialog says where the checkout goes; the window follows it there.
  await expect(page.getByText('Not set up for worktrees yet')).toBeVisible({ timeout: 15000 })
  await page.getByRole('button', { name: 'Set Up Worktrees…' }).click()
  const dialog = page.getByRole('dialog', { name: 'New Worktree' })
  await expect(dialog.getByTestId('worktree-conversion')).toContainText(`moves your checkout to ${checkout}`)
  await dialog.getByRole('button', { name: 'Set Up Worktrees' }).click()
  await toastShown(page, 'Set up for worktrees — this checkout is now at', 15000)
  expect(fs.readFileSync(path.join(checkout, 'draft.txt'), 'utf8')).toBe('untracked\n')
  expect(fs.readFileSync(path.join(checkout, '.env'), 'utf8')).toBe('SECRET=1\n')
  // (the window stages what it finds unstaged, so only the staged README is checked)
  expect(repo.git('-C', checkout, 'show', ':README.md')).toBe('staged\n')

  // The dialog shows its form now; an existing branch goes to its named folder.
  await dialog.getByRole('combobox').fill('feature')
  await dialog.getByRole('combobox').press('Enter')
  await expect(dialog.getByTestId('worktree-branch-note')).toHaveText('feature will be checked out there.')
  const featureFolder = path.join(repo.dir, 'worktrees', `feature-${name}`)
  await expect(dialog.getByTestId('worktree-destination')).toHaveText(`Goes to ${featureFolder}`)
  await dialog.getByRole('button', { name: 'Create Worktree' }).click()
  await toastShown(page, 'Made a worktree on feature')
  await expect(row(page, 'feature')).toBeVisible()

  // Its changes: a new file shows when the worktree is read again.
  fs.writeFileSync(path.join(featureFolder, 'notes.txt'), 'work\n')
  await row(page, 'main').click()
  await row(page, 'feature').click()
  await expect(page.getByTestId('worktree-files')).toContainText('notes.txt')

  // A removal from the Changes tab that git refuses (the worktree is locked) hides the section,
  // then shows it again with git's words in the dialog.
  repo.git('-C', repo.dir, 'worktree', 'lock', featureFolder)
  await page.getByRole('tab', { name: /Changes/ }).click()
  const header = page.locator(`[data-section-header="${featureFolder}"]`)
  await page.getByRole('button', { name: 'Refresh' }).click()
  await expect(page.locator(`[data-section="${featureFolder}"]`, { hasText: 'notes.txt' })).toBeVisible({ timeout: 15000 })
  await header.click({ button: 'right' })
  await page.getByRole('menuitem', { name: 'Remove this worktree…' }).click()
  const remove = page.getByRole('dialog', { name: 'Remove this worktree?' })
  await expect(remove).toContainText('notes.txt')
  await remove.getByRole('button', { name: 'Delete 1 file and remove it' }).click()
  await expect(remove.getByTestId('remove-error')).toContainText('locked')
  await expect(header).toBeVisible()
  // Refused, so never announced as removed (counted at once: a toast shown earlier would still be up).
  expect(await toast(page, 'Removed the worktree; its branch stays').count()).toBe(0)
  await remove.getByRole('button', { name: 'Cancel' }).click()
  repo.git('-C', repo.dir, 'worktree', 'unlock', featureFolder)

  // Removing after confirming, from the Worktrees tab.
  // git deletes an ignored file with it, unforced, so the confirmation names it.
  fs.rmSync(path.join(featureFolder, 'notes.txt'))
  fs.writeFileSync(path.join(featureFolder, '.env'), 'KEY=1\n')
  await worktreesTab(page)
  await row(page, 'feature').click({ button: 'right' })
  await page.getByRole('menuitem', { name: 'Remove this worktree' }).click()
  const confirm = page.getByRole('dialog', { name: 'Remove this worktree?' })
  await expect(confirm.getByTestId('remove-ignored')).toHaveText(
    'Removing it also deletes 1 ignored file that git does not keep — .env. Move any you want to keep out of the folder first.')
  await confirm.getByRole('button', { name: 'Remove' }).click()
  await toastShown(page, 'Removed the worktree; its branch stays')
  await expect(row(page, 'feature')).toHaveCount(0)
  await expect.poll(() => fs.existsSync(featureFolder)).toBe(false)

  // Flattening back: the window follows the checkout up into the clone.
  await row(page, 'main').click({ button: 'right' })
  await page.getByRole('menuitem', { name: 'Flatten repository…' }).click()
  const flatten = page.getByRole('dialog', { name: 'Flatten Repository' })
  await expect(flatten).toContainText(`moves up to ${repo.dir}`)
  await flatten.getByRole('button', { name: 'Flatten Repository' }).click()
  await toastShown(page, 'Flattened — this checkout is now at', 15000)
  expect(fs.readFileSync(path.join(repo.dir, 'draft.txt'), 'utf8')).toBe('untracked\n')
  expect(repo.git('-C', repo.dir, 'show', ':README.md')).toBe('staged\n')
  expect(fs.existsSync(path.join(repo.dir, 'worktrees'))).toBe(false)
  await expect(page.getByText('Not set up for worktrees yet')).toBeVisible({ timeout: 15000 })
})

test('says where things go from "~", keeps the repository in its place, and makes a typed new branch with one click', async ({ openMain, newRepo, needs }) => {
  needs('worktrees', 'worktree_layout', 'convert_worktree_layout', 'create_worktree', 'worktree_folder_name')
  const repo = newRepo({ inHome: true })
  repo.write('README.md', 'hello\n')
  repo.commitAll('first')
  const name = path.basename(repo.dir)
  const tilde = `~/${name}`
  // Another repository that sorts before this one, listed after it.
  const other = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'velmor-e2e-other-')), '0-other')
  repo.git('init', '-q', other)
  const page = await openMain([repo.dir, other])
  await expect(page.locator('[data-branch]')).toHaveText('main', { timeout: 15000 })
  const listed = () => page.locator('[data-repository-row] > span:first-child').allTextContents().then((all) => all.map((t) => t.trim()))
  expect(await listed()).toEqual([name, '0-other'])
  await worktreesTab(page)
  await page.getByRole('button', { name: 'Set Up Worktrees…' }).click()
  const dialog = page.getByRole('dialog', { name: 'New Worktree' })
  const conversion = dialog.getByTestId('worktree-conversion')
  await expect(conversion).toContainText(`together: ${tilde}/.git holds the history, and each checkout lives in ${tilde}/worktrees.`)
  await expect(conversion).toContainText(`moves your checkout to ${tilde}/worktrees/${name} — every file`)
  await dialog.getByRole('button', { name: 'Set Up Worktrees' }).click()
  await toastShown(page, `Set up for worktrees — this checkout is now at ${tilde}/worktrees/${name}`, 15000)
  expect(await listed(), 'the moved checkout keeps its place').toEqual([name, '0-other'])

  // What is typed is the branch at once: the list still open, one click creates it.
  await dialog.getByRole('combobox').click()
  await page.keyboard.type('new-thing')
  await expect(dialog.getByRole('listbox')).toContainText('No branch by that name — it will be created')
  const folder = `${tilde}/worktrees/new-thing-${name}`
  await expect(dialog.getByTestId('worktree-destination')).toHaveText(`Goes to ${folder}`)
  await dialog.getByRole('button', { name: 'Create Branch and Worktree' }).click()
  await toastShown(page, 'Made a worktree on new-thing', 15000)
  await expect(dialog).toBeHidden()

  await row(page, 'new-thing').click({ button: 'right' })
  await page.getByRole('menuitem', { name: 'Remove this worktree' }).click()
  await expect(page.getByRole('dialog', { name: 'Remove this worktree?' })).toContainText(`${folder} goes. The branch new-thing stays`)
  fs.rmSync(path.dirname(other), { recursive: true, force: true })
})
