// The Branches tab and its dialogs against real repositories with a local bare origin: the rows
// with their counts, a new branch with a prefix and its live preview, switching from the header,
// deleting after confirming, and the Remotes dialog adding and removing a remote.
import fs from 'node:fs'
import os from 'node:os'
import path from 'node:path'
import type { Page } from '@playwright/test'
import { expect, test, toastShown, type Repo } from './fixtures'
import { longBranch, longNamed, sizes } from './longNames'

/** A clone of a bare origin holding main; `ahead` is two commits past it, `behind` one short. */
function withBranches(newRepo: () => Repo): Repo {
  const clone = newRepo()
  clone.write('README.md', 'hello\n')
  clone.commitAll('first')
  clone.git('branch', 'behind')
  clone.write('README.md', 'hello again\n')
  clone.commitAll('second')
  clone.git('switch', '-q', '-c', 'ahead')
  for (const n of ['1', '2']) {
    clone.write(`ahead-${n}.txt`, `${n}\n`)
    clone.commitAll(`ahead ${n}`)
  }
  clone.git('switch', '-q', 'main')
  const remote = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'velmor-e2e-remote-')), 'origin.git')
  clone.git('init', '-q', '--bare', remote)
  clone.git('remote', 'add', 'origin', remote)
  clone.git('push', '-q', '-u', 'origin', 'main')
  clone.git('remote', 'set-head', 'origin', 'main')
  return clone
}

const row = (page: Page, name: string) => page.getByTestId(`branch-row-${name}`)

async function openBranchesTab(page: Page): Promise<void> {
  await expect(page.locator('[data-branch]')).toHaveText('main', { timeout: 15000 })
  await page.getByRole('tab', { name: /Branches/ }).click()
  await expect(page.getByTestId('branches-pane')).toBeVisible()
}

test('lists branches with their counts and creates one with a prefix as the preview follows the description', async ({ openMain, newRepo, needs }) => {
  needs('branch_listing', 'branch_choices', 'branch_prefixes', 'branch_name_preview', 'create_branch')
  const repo = withBranches(newRepo)
  const page = await openMain([repo.dir])
  await openBranchesTab(page)

  await expect(page.getByText('3 in this repository')).toBeVisible({ timeout: 15000 })
  await expect(row(page, 'main').locator('[data-column="ahead"]')).toHaveText('0')
  await expect(row(page, 'ahead').locator('[data-column="ahead"]')).toHaveText('2')
  await expect(row(page, 'ahead').locator('[data-column="behind"]')).toHaveText('0')
  await expect(row(page, 'behind').locator('[data-column="behind"]')).toHaveText('1')
  await expect(row(page, 'behind').locator('[data-column="ahead"]')).toHaveText('0')
  await expect(page.getByRole('checkbox', { name: 'main cannot be pruned' })).toBeDisabled()

  await page.getByTestId('branches-pane').getByRole('button', { name: 'New Branch' }).click()
  const dialog = page.getByRole('dialog', { name: 'New Branch' })
  const from = dialog.getByRole('combobox').first()
  await expect(from).toHaveValue('origin/main')
  const preview = dialog.getByTestId('branch-preview')
  const description = dialog.getByTestId('branch-description')

  // A pick closes the list at once, though the box sits in a label that forwards clicks to it.
  await from.click()
  await dialog.getByRole('option', { name: /^main/ }).click()
  await expect(dialog.getByRole('listbox')).toHaveCount(0)
  await expect(from).toHaveValue('main')
  // Clicking into the box selects what it shows, so typing replaces it rather than appending.
  await description.click()
  await from.click()
  await page.keyboard.type('origin/ma')
  await expect(dialog.getByRole('option').first()).toHaveText(/^origin\/main/)
  await page.keyboard.press('Enter')
  await expect(from).toHaveValue('origin/main')

  // The preview follows the description as it is typed.
  await expect(preview).toHaveText('feat/')
  await description.pressSequentially('Fix the')
  await expect(preview).toHaveText('feat/fix-the')
  await description.pressSequentially(' Login Page!')
  await expect(preview).toHaveText('feat/fix-the-login-page')
  await dialog.getByRole('button', { name: 'Create Branch and Switch To It' }).click()
  await toastShown(page, 'On feat/fix-the-login-page, branched and switched to', 20000)
  await expect(page.locator('[data-branch]')).toHaveText('feat/fix-the-login-page', { timeout: 15000 })
  expect(repo.gitAllowingFailure('config', '--get-regexp', '^branch\\.feat/').trim(), 'a new branch has no upstream').toBe('')
})

// "main" is the third choice: the list must float over the dialog rather than be clipped by it.
test('switches from the header, and deletes a branch after confirming', async ({ openMain, newRepo, needs }) => {
  needs('branch_listing', 'branch_choices', 'switch_branch', 'delete_branch_everywhere')
  // Four steps that each wait for the window to refresh: on a busy machine they need more than the default time.
  test.slow()
  const repo = withBranches(newRepo)
  repo.git('switch', '-q', '-c', 'feat/fix-the-login-page')
  const page = await openMain([repo.dir])
  await expect(page.locator('[data-branch]')).toHaveText('feat/fix-the-login-page', { timeout: 15000 })

  // Switching back from the branch name in the header.
  await page.locator('[data-repository-title]').click()
  const switcher = page.getByRole('dialog', { name: 'Switch Branch' })
  await expect(switcher).toContainText('Currently on feat/fix-the-login-page.')
  await switcher.getByRole('combobox').click()
  await switcher.getByRole('option', { name: /^main/ }).click()
  await switcher.getByRole('button', { name: 'Switch', exact: true }).click()
  await toastShown(page, 'Switched branch', 20000)
  await expect(page.locator('[data-branch]')).toHaveText('main', { timeout: 15000 })
  await page.getByRole('tab', { name: /Branches/ }).click()

  // Deleting asks first; keeping it changes nothing.
  const remove = row(page, 'feat/fix-the-login-page').getByRole('button', { name: /feat\/fix-the-login-page$/ })
  await remove.click()
  const confirm = page.getByRole('alertdialog')
  await confirm.getByRole('button', { name: 'Keep It' }).click()
  expect(repo.git('branch', '--list', 'feat/*').trim()).toBe('feat/fix-the-login-page')
  await remove.click()
  await confirm.getByRole('button', { name: /^Delete/ }).click()
  await toastShown(page, 'Deleted feat/fix-the-login-page', 20000)
  await expect(row(page, 'feat/fix-the-login-page')).toHaveCount(0, { timeout: 15000 })
  expect(repo.git('branch', '--list', 'feat/*').trim()).toBe('')
})

test('the Remotes dialog adds and removes a remote, and hides the token of an address', async ({ openMain, newRepo, needs }) => {
  needs('remotes', 'add_remote', 'remove_remote')
  const repo = withBranches(newRepo)
  const page = await openMain([repo.dir])
  await expect(page.locator('[data-branch]')).toHaveText('main', { timeout: 15000 })
  await page.keyboard.press('Alt+Control+r')
  await expect(page.getByRole('dialog', { name: 'Remotes' })).toBeVisible()
  const dialog = page.getByRole('dialog', { name: 'Remotes' })
  await expect(dialog.getByTestId('remote-origin')).toContainText('origin.git')
  await expect(dialog.getByTestId('remote-origin')).toContainText('tracking')

  const add = dialog.getByRole('button', { name: 'Add', exact: true })
  await dialog.getByPlaceholder('name').fill('origin')
  await dialog.getByPlaceholder('https://… or git@…').fill('https://example.com/x.git')
  await expect(add, 'a listed name is not offered again').toBeDisabled()
  await dialog.getByPlaceholder('name').fill('upstream')
  await dialog.getByPlaceholder('https://… or git@…').fill('https://user:s3cret@example.com/team/x.git')
  await add.click()
  await toastShown(page, 'Added upstream', 20000)
  await expect(dialog.getByTestId('remote-upstream')).toContainText('https://***@example.com/team/x.git')
  await expect(dialog).not.toContainText('s3cret')
  expect(repo.git('remote').split('\n').filter(Boolean).sort()).toEqual(['origin', 'upstream'])

  await dialog.getByRole('button', { name: 'Remove upstream' }).click()
  await expect(dialog.getByTestId('remote-upstream')).toContainText('Remove it?')
  await dialog.getByTestId('remote-upstream').getByRole('button', { name: 'Remove', exact: true }).click()
  await toastShown(page, 'Removed upstream', 20000)
  await expect(dialog.getByTestId('remote-upstream')).toHaveCount(0)
  expect(repo.git('remote').trim()).toBe('origin')
})

for (const size of sizes) {
  test(`at ${size.width} × ${size.height} New Branch takes typing into its description, and Escape in a list closes the list`, async ({ openMain, newRepo }) => {
    const { dir } = longNamed(newRepo)
    const page = await openMain([dir])
    await page.setViewportSize(size)
    await expect(page.locator('[data-branch]')).toHaveText(longBranch, { timeout: 15000 })
    await page.keyboard.press('Control+N')
    const dialog = page.getByRole('dialog', { name: 'New Branch' })
    await expect(dialog).toBeVisible()
    await expect(page.getByTestId('branch-description')).toBeFocused()
    await page.keyboard.type('try things')
    await expect(page.getByTestId('branch-description')).toHaveValue('try things')
    await expect(dialog.getByText('No matching ref')).toHaveCount(0)

    // the From list: Escape closes the list, a second Escape the dialog
    const from = dialog.getByRole('combobox').first()
    await from.click()
    await expect(page.getByRole('listbox')).toBeVisible()
    await page.keyboard.press('Escape')
    await expect(page.getByRole('listbox')).toHaveCount(0)
    await expect(dialog).toBeVisible()
    await page.keyboard.press('Escape')
    await expect(dialog).toHaveCount(0)
  })

  test(`at ${size.width} × ${size.height} a dialog closed with Escape leaves no hint behind`, async ({ openMain, newRepo }) => {
    const { dir } = longNamed(newRepo)
    const page = await openMain([dir])
    await page.setViewportSize(size)
    await expect(page.locator('[data-branch]')).toHaveText(longBranch, { timeout: 15000 })
    const hint = page.locator('[data-hint]')
    // opened by the pointer, which then leaves; closed with Escape, focus goes back to the opener
    const openers = [
      { open: () => page.locator('[data-repository-title]').click(), dialog: 'Switch Branch' },
      {
        open: async () => {
          if (await page.getByRole('button', { name: 'More' }).count() > 0) {
            await page.getByRole('button', { name: 'More' }).click()
            await page.getByRole('menuitem', { name: 'Pull another branch into this one' }).click()
          } else {
            await page.getByRole('button', { name: 'Pull another branch into this one' }).click()
          }
        },
        dialog: /^Pull Into/,
      },
    ]
    for (const { open, dialog } of openers) {
      await open()
      await expect(page.getByRole('dialog', { name: dialog })).toBeVisible()
      await page.mouse.move(size.width / 2, size.height - 10)
      await page.keyboard.press('Escape')
      await expect(page.getByRole('dialog')).toHaveCount(0)
      await page.keyboard.press('Control+2')
      await page.keyboard.press('Control+1')
      await expect(hint, `a hint left after ${String(dialog)}`).toHaveCount(0)
    }
  })
}

/** `count` branches topic/000… on the newest of two commits on main, and zz-oldest on the older. */
function manyBranches(newRepo: () => Repo, count: number): Repo {
  const repo = newRepo()
  const commit = (n: number, when: number) =>
    `commit refs/heads/main\nmark :${n}\ncommitter C <c@example.com> ${when} +0000\ndata 2\n${n}\n` +
    `${n > 1 ? `from :${n - 1}\n` : ''}M 100644 inline f.txt\ndata 2\n${n}\n\n`
  const branches = Array.from({ length: count }, (_, i) => `reset refs/heads/topic/${String(i).padStart(3, '0')}\nfrom :2\n\n`)
  repo.gitWithInput(commit(1, 1_700_000_000) + commit(2, 1_700_000_600) + branches.join('') + 'reset refs/heads/zz-oldest\nfrom :1\n\n',
    'fast-import', '--quiet')
  repo.git('reset', '-q', '--hard', 'main')
  return repo
}

// Only the rows in view are in the page; the keys move through all of them, tick and delete,
// and open the one context menu the rows share, as a right click does; the rows' hints show.
test('the list of many branches holds only the rows in view and answers keys, ticks, its menu and hints', async ({ openMain, newRepo, needs }) => {
  needs('branch_listing', 'delete_branch_everywhere')
  test.slow()
  const repo = manyBranches(newRepo, 400)
  const page = await openMain([repo.dir])
  await openBranchesTab(page)
  await expect(page.getByText('402 in this repository')).toBeVisible({ timeout: 15000 })
  const list = page.getByTestId('branches-pane').getByRole('grid', { name: 'Branches' })
  expect(await page.locator('[data-testid^="branch-row-"]').count()).toBeLessThan(150)
  const cursorOn = (name: string) => expect(page.locator('[data-cursor]').getByTestId(`branch-row-${name}`)).toBeVisible()

  // Scrolled to its end, the list shows its last row.
  await list.evaluate((el) => { el.scrollTop = el.scrollHeight })
  await expect(row(page, 'zz-oldest')).toBeInViewport()
  await list.evaluate((el) => { el.scrollTop = 0 })
  await expect(row(page, 'main')).toBeInViewport()

  // The keys: End goes to the last row, Space ticks, the arrows move, Home goes back up.
  await row(page, 'topic/000').getByRole('gridcell').nth(2).click()
  await cursorOn('topic/000')
  await page.keyboard.press('End')
  await expect(row(page, 'zz-oldest')).toBeInViewport()
  await cursorOn('zz-oldest')
  await page.keyboard.press(' ')
  await expect(page.getByRole('checkbox', { name: 'Prune zz-oldest' })).toBeChecked()
  await page.keyboard.press('ArrowUp')
  await cursorOn('topic/399')
  await page.keyboard.press(' ')
  await expect(page.getByRole('button', { name: 'Delete 2' })).toBeVisible()
  await page.keyboard.press(' ')
  await expect(page.getByRole('button', { name: 'Delete 1' })).toBeVisible()
  await page.keyboard.press('Home')
  await expect(row(page, 'main')).toBeInViewport()
  await page.keyboard.press('PageDown')
  await expect(page.locator('[data-cursor]')).toBeInViewport()

  // A row's hint, from the one hint of the list.
  await row(page, 'topic/001').getByText('local', { exact: true }).hover()
  await expect(page.locator('[data-hint]')).toHaveText('On this machine only — never pushed')

  // The menu of the cursor's row by its key, then of another row by a right click.
  await list.focus()
  await page.keyboard.press('End')
  await page.keyboard.press('Shift+F10')
  await expect(page.getByRole('menuitem', { name: 'Check out zz-oldest' })).toBeVisible()
  await page.keyboard.press('Escape')
  await expect(page.getByRole('menu')).toHaveCount(0)

  // Delete on the cursor's row asks first.
  await page.keyboard.press('Delete')
  const confirm = page.getByRole('alertdialog')
  await expect(confirm).toContainText('Delete zz-oldest?')
  await confirm.getByRole('button', { name: 'Delete here' }).click()
  await toastShown(page, 'Deleted zz-oldest', 20000)
  await expect(page.getByText('401 in this repository')).toBeVisible({ timeout: 15000 })
  expect(repo.git('branch', '--list', 'zz-oldest').trim()).toBe('')

  await row(page, 'topic/398').click({ button: 'right' })
  await expect(page.getByRole('menuitem', { name: 'Check out topic/398' })).toBeVisible()
  await page.getByRole('menuitem', { name: 'Read its history' }).click()
  await expect(page.getByText('Viewing topic/398')).toBeVisible({ timeout: 15000 })
})
