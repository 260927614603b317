// Worktree hooks against a real repository: a hook written in the editor and published into
// the working tree, then run in a new worktree with its output in the setup log as it prints.
import fs from 'node:fs'
import path from 'node:path'
import { expect, test, toastShown } from './fixtures'

test('publishes a hook from the editor and shows its run in a new worktree', async ({ openMain, newRepo, needs }) => {
  needs('worktree_layout', 'convert_worktree_layout', 'create_worktree', 'published_worktree_hook',
    'publish_worktree_hook', 'run_worktree_hook')
  const repo = newRepo()
  repo.write('README.md', 'hello\n')
  repo.commitAll('first')
  repo.git('branch', 'feature')
  const name = path.basename(repo.dir)
  const checkout = path.join(repo.dir, 'worktrees', name)

  const page = await openMain([repo.dir])
  await expect(page.locator('[data-branch]')).toHaveText('main', { timeout: 15000 })
  await page.getByRole('tab', { name: /Worktrees/ }).click()
  await page.getByRole('button', { name: 'Set Up Worktrees…' }).click()
  const dialog = page.getByRole('dialog', { name: 'New Worktree' })
  await dialog.getByRole('button', { name: 'Set Up Worktrees' }).click()
  await toastShown(page, 'Set up for worktrees — this checkout is now at', 15000)
  await dialog.getByRole('button', { name: 'Cancel' }).click()

  // Written in the editor and published: the file is in the working tree, ready to commit.
  await page.getByTestId('hook-toggle').click()
  const editor = page.getByTestId('hook-editor')
  await expect(editor).toContainText('kept in Velmor')
  const script = 'echo "made $VELMOR_BRANCH"\nfor i in 1 2 3; do echo "step $i"; done\necho "a warning" >&2\n'
  await editor.getByRole('textbox', { name: 'After a worktree is created' }).fill(script)
  await editor.getByTestId('hook-publish').click()
  await toastShown(page, 'Published .velmor/hooks/post-worktree-create — commit and every clone gets them')
  const file = path.join(checkout, '.velmor/hooks/post-worktree-create')
  expect(fs.readFileSync(file, 'utf8')).toBe(script)
  expect(fs.statSync(file).mode & 0o777).toBe(0o755)
  await expect(editor).toContainText('kept in this repository')
  await expect(editor).toContainText('from .velmor/hooks/post-worktree-create')

  // A new worktree runs it; the log shows each line as it comes, then how it ended.
  await page.getByRole('button', { name: 'New Worktree' }).click()
  await expect(dialog.getByTestId('worktree-hook-line')).toContainText('Then runs the hook at .velmor/hooks/post-worktree-create.')
  await dialog.getByRole('combobox').fill('feature')
  await dialog.getByRole('combobox').press('Enter')
  await dialog.getByRole('button', { name: 'Create Worktree' }).click()
  await toastShown(page, 'Made a worktree on feature')
  const log = page.getByTestId('setup-log')
  // The two streams are read side by side, so only the order within each is fixed.
  await expect(log.getByTestId('setup-line')).toHaveCount(5, { timeout: 15000 })
  await expect(log.locator('[data-testid="setup-line"]:not(.text-muted-foreground)')).toHaveText(['made feature', 'step 1', 'step 2', 'step 3'])
  await expect(log.locator('[data-testid="setup-line"].text-muted-foreground')).toHaveText(['a warning'])
  await expect(log.getByTestId('setup-summary')).toHaveText(/^Finished/)
  await expect(page.getByTestId('worktree-run')).toHaveText('set up')
  await page.getByTestId('setup-done').click()
  await expect(log).toHaveCount(0)
})

test('the tour shows the hook editor over the sample workspace and closes it after', async ({ openMain, newRepo }) => {
  const repo = newRepo()
  repo.write('README.md', 'hello\n')
  repo.commitAll('first')
  const page = await openMain([repo.dir], { firstLaunch: true })
  const card = page.locator('[data-tour-step]')
  await expect(card).toHaveAttribute('data-tour-step', 'what')
  for (let step = 0; step < 12; step++) {
    const at = await card.getAttribute('data-tour-step')
    if (at === 'hook') break
    await page.keyboard.press('ArrowRight')
    await expect(card).not.toHaveAttribute('data-tour-step', at!)
  }
  await expect(card).toHaveAttribute('data-tour-step', 'hook')
  await expect(page.locator('[data-tour="hook-editor"]')).toBeVisible()
  await expect(page.locator('[data-tour="hook"]')).toHaveAttribute('aria-pressed', 'true')
  await page.keyboard.press('ArrowRight')
  await expect(card).toHaveAttribute('data-tour-step', 'palette')
  await expect(page.locator('[data-tour="hook-editor"]')).toHaveCount(0)
})

test('a create hook that fails keeps its log open on the new worktree, saying why', async ({ openMain, newRepo, needs }) => {
  needs('worktree_layout', 'convert_worktree_layout', 'create_worktree', 'run_worktree_hook')
  const repo = newRepo()
  repo.write('README.md', 'hello\n')
  repo.commitAll('first')
  repo.git('branch', 'feature')

  const page = await openMain([repo.dir])
  await expect(page.locator('[data-branch]')).toHaveText('main', { timeout: 15000 })
  await page.getByRole('tab', { name: /Worktrees/ }).click()
  await page.getByRole('button', { name: 'Set Up Worktrees…' }).click()
  const dialog = page.getByRole('dialog', { name: 'New Worktree' })
  await dialog.getByRole('button', { name: 'Set Up Worktrees' }).click()
  await toastShown(page, 'Set up for worktrees — this checkout is now at', 15000)
  await dialog.getByRole('button', { name: 'Cancel' }).click()

  // A hook kept in Velmor, which fails.
  await page.getByTestId('hook-toggle').click()
  const editor = page.getByTestId('hook-editor')
  await editor.getByRole('textbox', { name: 'After a worktree is created' }).fill('echo "no node_modules to copy"\nexit 3\n')
  await editor.getByTestId('hook-save').click()
  await toastShown(page, 'Saved')

  await page.getByRole('button', { name: 'New Worktree' }).click()
  await expect(dialog.getByTestId('worktree-hook-line')).toContainText('Then runs the hook kept in Velmor.')
  await dialog.getByRole('combobox').fill('feature')
  await dialog.getByRole('combobox').press('Enter')
  await dialog.getByRole('button', { name: 'Create Worktree' }).click()
  await toastShown(page, 'Made a worktree on feature')
  await expect(page.getByTestId('worktree-run')).toHaveText('setup failed', { timeout: 15000 })
  const log = page.getByTestId('setup-log')
  await expect(log.getByTestId('setup-line')).toHaveText(['no node_modules to copy'])
  await expect(log.getByTestId('setup-summary')).toHaveText(/^Failed/)
})
