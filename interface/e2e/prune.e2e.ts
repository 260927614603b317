// The Prune Branches dialog against a real repository with a local bare origin: candidates with
// their reasons, the branches kept and why, and deleting exactly the two ticked after confirming.
import fs from 'node:fs'
import os from 'node:os'
import path from 'node:path'
import { expect, test, toastShown, type Repo } from './fixtures'

/**
 * main pushed; `plain` and `spare` sit on main (merged into it); `gone` was pushed, merged and
 * its remote branch deleted; `never` holds one commit that was never pushed.
 */
function prunable(newRepo: () => Repo): Repo {
  const repo = newRepo()
  repo.write('README.md', 'hello\n')
  repo.commitAll('first')
  const remote = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'velmor-e2e-remote-')), 'origin.git')
  repo.git('init', '-q', '--bare', remote)
  repo.git('remote', 'add', 'origin', remote)
  repo.git('push', '-q', '-u', 'origin', 'main')
  repo.git('switch', '-q', '-c', 'gone')
  repo.write('gone.txt', 'gone\n')
  repo.commitAll('gone')
  repo.git('push', '-q', '-u', 'origin', 'gone')
  repo.git('switch', '-q', 'main')
  repo.git('merge', '-q', '--no-ff', '--no-edit', 'gone')
  repo.git('push', '-q', 'origin', 'main')
  repo.git('push', '-q', 'origin', '--delete', 'gone')
  repo.git('branch', 'plain')
  repo.git('branch', 'spare')
  repo.git('switch', '-q', '-c', 'never')
  repo.write('never.txt', 'mine\n')
  repo.commitAll('never pushed')
  repo.git('switch', '-q', 'main')
  return repo
}

test('shows what can go and why the rest stays, and deletes the two ticked after confirming', async ({ openMain, newRepo, needs }) => {
  needs('branch_listing', 'prune_review', 'delete_branches')
  const repo = prunable(newRepo)
  const page = await openMain([repo.dir])
  await expect(page.locator('[data-branch]')).toHaveText('main', { timeout: 15000 })
  await page.getByRole('tab', { name: /Branches/ }).click()
  await page.getByTestId('branches-pane').getByRole('button', { name: 'Prune', exact: true }).click()

  const dialog = page.getByRole('dialog', { name: 'Prune Branches' })
  await expect(dialog).toContainText('Measured against origin/main.', { timeout: 15000 })
  await expect(dialog).toContainText('3 can go')
  const candidate = (name: string) => dialog.locator(`[data-candidate="${name}"]`)
  await expect(candidate('gone')).toContainText('remote branch deleted')
  await expect(candidate('plain')).toContainText('merged into main')
  await expect(candidate('spare')).toContainText('merged into main')
  // Merged candidates arrive ticked.
  for (const name of ['gone', 'plain', 'spare']) await expect(candidate(name).getByRole('checkbox')).toBeChecked()

  await dialog.getByText('Keeping 2 branches').click()
  await expect(dialog.locator('[data-kept="main"]')).toContainText('checked out here')
  await expect(dialog.locator('[data-kept="never"]')).toContainText('1 commit that exist nowhere else')

  await dialog.getByRole('button', { name: 'none', exact: true }).click()
  await candidate('gone').getByRole('checkbox').check()
  await candidate('spare').getByRole('checkbox').check()
  await dialog.getByRole('button', { name: 'Delete 2 Branches' }).click()
  const confirm = page.getByRole('alertdialog')
  await expect(confirm).toContainText('Delete 2 branches?')
  await confirm.getByRole('button', { name: 'Delete', exact: true }).click()

  await toastShown(page, 'Pruned 2 branches', 20000)
  await expect(dialog.getByTestId('prune-results')).toContainText('Deleted gone')
  await expect(dialog.getByTestId('prune-results')).toContainText('Deleted spare')
  await expect(dialog).toContainText('1 can go')
  expect(repo.git('branch', '--format=%(refname:short)').trim().split('\n')).toEqual(['main', 'never', 'plain'])
})
