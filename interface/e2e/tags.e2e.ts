// The Tags dialog over many tags: only the rows in view are in the page, the keys and the
// scroll bar reach the last tag, and a tag deleted from its row is gone from git and the list.
import { expect, test, toastShown } from './fixtures'

test('the Tags dialog lists many tags with only the rows in view, and deletes one from the last row', async ({ openMain, newRepo, needs }) => {
  needs('tags', 'delete_tag')
  const repo = newRepo()
  repo.write('README.md', 'tags\n')
  repo.commitAll('first')
  // one commit, so every tag has its date: newest first, then the greater name first
  repo.gitWithInput(Array.from({ length: 300 }, (_, i) => `create refs/tags/v${i + 1} HEAD\n`).join(''), 'update-ref', '--stdin')
  const page = await openMain([repo.dir])
  await expect(page.locator('[data-branch]')).toHaveText('main', { timeout: 15000 })
  const dialog = page.getByRole('dialog', { name: 'Tags' })
  await page.keyboard.press('Control+t')
  await expect(dialog).toBeVisible()
  const rows = dialog.getByTestId('tag-row')
  const tag = (name: string) => dialog.locator(`[data-tag="${name}"]`)
  await expect(rows.first()).toContainText('v300', { timeout: 15000 })
  // the commit's hash, as far as the row draws it
  await expect(rows.first()).toContainText(repo.git('rev-parse', 'HEAD').slice(0, 7))
  expect(await rows.count()).toBeLessThan(120)

  // The keys reach the last tag; so does the scroll bar.
  await tag('v300').getByText('v300', { exact: true }).click()
  await page.keyboard.press('End')
  await expect(tag('v1')).toBeInViewport()
  await expect(dialog.locator('[data-cursor]').locator('[data-tag="v1"]')).toBeVisible()
  await page.keyboard.press('Home')
  await expect(tag('v300')).toBeInViewport()
  const list = dialog.getByRole('grid', { name: 'Tags' })
  await list.evaluate((el) => { el.scrollTop = el.scrollHeight })
  await expect(tag('v1')).toBeInViewport()

  // A hint of the row, from the one hint of the list (the remote cannot say which tags it has).
  await tag('v1').getByRole('button', { name: 'Push' }).hover()
  await expect(page.locator('[data-hint]')).toHaveText('Push this tag to origin — a plain push does not carry tags')

  await tag('v1').getByRole('button', { name: 'Delete' }).click()
  await tag('v1').getByRole('button', { name: 'Here' }).click()
  await toastShown(page, 'Deleted v1', 15000)
  await expect(tag('v1')).toHaveCount(0)
  expect(repo.git('tag', '--list', 'v1').trim()).toBe('')
  await list.evaluate((el) => { el.scrollTop = el.scrollHeight })
  await expect(tag('v2')).toBeInViewport()
})
