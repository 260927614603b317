// The merge window as a user drives it: resolving and saving with the keyboard alone, a path
// with nothing to resolve, a choice the backend refuses, and more windows than a browser
// keeps HTTP connections for.
import type { Page } from '@playwright/test'
import { expect, test } from './fixtures'
import { conflicted, numbered } from './conflicts'

test.describe.configure({ timeout: 120_000 })

const count = async (page: Page) => ((await page.getByTestId('resolved-count').textContent()) ?? '').trim()
const focusedTake = (page: Page) =>
  page.evaluate(() => {
    const el = document.activeElement as HTMLElement | null
    return el?.dataset.take ? `${el.dataset.take}${el.dataset.conflict}` : null
  })

test('resolves a three-conflict file and saves it with the keyboard alone', async ({ open, newRepo, needs }) => {
  needs('merge_view', 'resolve_merge')
  const repo = conflicted(
    newRepo,
    { 'three.txt': numbered(300) },
    { 'three.txt': numbered(300, { 20: 'ours 20', 150: 'ours 150', 280: 'ours 280' }) },
    { 'three.txt': numbered(300, { 20: 'theirs 20', 150: 'theirs 150', 280: 'theirs 280' }) },
  )
  const page = await open('merge.html', { root: repo.dir, path: 'three.txt' })
  await page.getByTestId('resolved-count').waitFor({ timeout: 15000 })
  expect(await count(page)).toBe('0 of 3 resolved')

  // each take button sits in its own ribbon column, between its side and the result
  for (const side of ['ours', 'theirs']) {
    const column = (await page.locator(`[data-ribbon="${side}"]`).boundingBox())!
    const button = (await page.locator(`[data-take="${side}"][data-conflict="0"]`).boundingBox())!
    const centre = button.x + button.width / 2
    expect(centre, `${side} button centre`).toBeGreaterThan(column.x)
    expect(centre, `${side} button centre`).toBeLessThan(column.x + column.width)
  }

  // every take button in conflict order, ours before theirs
  await page.locator('[data-take="ours"][data-conflict="0"]').focus()
  const order = [await focusedTake(page)]
  for (let i = 0; i < 5; i++) {
    await page.keyboard.press('Tab')
    order.push(await focusedTake(page))
  }
  expect(order, 'Tab order of the take buttons').toEqual(['ours0', 'theirs0', 'ours1', 'theirs1', 'ours2', 'theirs2'])

  // ours for the conflict in focus, next conflict, theirs, next, ours, then back one
  await page.locator('[data-take="ours"][data-conflict="0"]').focus()
  await page.keyboard.press('Alt+ArrowLeft')
  await expect.poll(() => count(page)).toBe('1 of 3 resolved')
  await page.keyboard.press('Alt+ArrowDown')
  expect(await focusedTake(page), 'focus after next conflict').toBe('ours1')
  await page.keyboard.press('Alt+ArrowRight')
  await expect.poll(() => count(page)).toBe('2 of 3 resolved')
  await page.keyboard.press('Alt+ArrowDown')
  expect(await focusedTake(page), 'focus after next conflict').toBe('ours2')
  await page.keyboard.press('Alt+ArrowLeft')
  await expect.poll(() => count(page)).toBe('3 of 3 resolved')
  await page.keyboard.press('Alt+ArrowUp')
  expect(await focusedTake(page), 'focus after previous conflict').toBe('ours1')

  await page.keyboard.press('Control+Enter')
  await expect.poll(() => repo.git('ls-files', '-u').trim(), { timeout: 10000 }).toBe('')
  expect(repo.read('three.txt').toString(), 'merged bytes').toBe(numbered(300, { 20: 'ours 20', 150: 'theirs 150', 280: 'ours 280' }))
  expect(repo.git('ls-files', '-u').trim(), 'nothing unmerged').toBe('')
})

test('a path with no conflict shows why and offers nothing to save', async ({ open, newRepo, needs }) => {
  needs('merge_view')
  const repo = newRepo()
  repo.write('plain.txt', 'plain\n')
  repo.commitAll('first')
  for (const path of ['plain.txt', 'missing.txt']) {
    const page = await open('merge.html', { root: repo.dir, path })
    await expect(page.getByTestId('merge-failure')).toContainText(`${path} has no conflict to resolve`, { timeout: 15000 })
    await expect(page.getByRole('button', { name: 'Save & Stage' })).toHaveCount(0)
    await expect(page.getByText('0 of 0 resolved')).toHaveCount(0)
    await page.close()
  }
})

test('a choice the backend refuses leaves the choices and the panes as they were', async ({ open, newRepo, needs }) => {
  needs('merge_view')
  const repo = conflicted(
    newRepo,
    { 'one.txt': numbered(30) },
    { 'one.txt': numbered(30, { 10: 'ours 10' }) },
    { 'one.txt': numbered(30, { 10: 'theirs 10' }) },
  )
  const page = await open('merge.html', { root: repo.dir, path: 'one.txt' })
  await page.getByTestId('resolved-count').waitFor({ timeout: 15000 })
  // resolved behind the window's back: the next view is refused
  repo.git('checkout', '--theirs', 'one.txt')
  repo.git('add', 'one.txt')
  await page.locator('[data-take="ours"][data-conflict="0"]').click()
  await expect(page.locator('[data-sonner-toast]').filter({ hasText: 'has no conflict to resolve' })).toBeVisible({ timeout: 10000 })
  expect(await count(page), 'badge after the refused choice').toBe('0 of 1 resolved')
  await expect(page.getByRole('button', { name: 'Save & Stage' })).toBeDisabled()
  expect(await page.locator('[data-pane="ours"] .code-line.tint-added').count(), 'ours shown as chosen').toBe(0)
  expect(await page.locator('[data-pane="result"] .code-line.tint-conflict').count(), 'result still unresolved').toBeGreaterThan(0)
})

test('the main window and six merge windows all load and hear their events', async ({ openMain, newRepo, needs, context }) => {
  needs('repository_snapshot', 'merge_view', 'resolve_merge')
  const files = ['a', 'b', 'c', 'd', 'e', 'f'].map((n) => `${n}.txt`)
  const repo = conflicted(
    newRepo,
    Object.fromEntries(files.map((f) => [f, numbered(20)])),
    Object.fromEntries(files.map((f) => [f, numbered(20, { 5: `ours ${f}` })])),
    Object.fromEntries(files.map((f) => [f, numbered(20, { 5: `theirs ${f}` })])),
  )
  const main = await openMain([repo.dir])
  const row = (file: string) => main.locator(`[data-changed-file][data-path="${file}"]`)
  await row('a.txt').waitFor({ timeout: 15000 })
  const windows: Page[] = []
  for (const file of files) {
    const [merge] = await Promise.all([context.waitForEvent('page'), row(file).click()])
    await merge.getByTestId('resolved-count').waitFor({ timeout: 15000 })
    windows.push(merge)
  }
  expect(context.pages().length, 'pages open').toBeGreaterThanOrEqual(7)
  // the seventh page resolves and saves; the main window hears that it went away
  const last = windows[windows.length - 1]
  await last.locator('[data-take="theirs"][data-conflict="0"]').click()
  await expect.poll(() => count(last)).toBe('1 of 1 resolved')
  await Promise.all([last.waitForEvent('close'), last.getByRole('button', { name: 'Save & Stage' }).click()])
  await expect(row('f.txt').locator('[data-badge]')).not.toHaveText('!', { timeout: 10000 })
  expect(repo.read('f.txt').toString()).toBe(numbered(20, { 5: 'theirs f.txt' }))
})
