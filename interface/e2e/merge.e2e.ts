import type { Page } from '@playwright/test'
import { expect, test } from './fixtures'
import { conflicted, numbered } from './conflicts'

async function resolvedCount(page: Page): Promise<string> {
  return ((await page.getByTestId('resolved-count').textContent()) ?? '').trim()
}

test('resolves a text conflict chunk by chunk and a binary conflict whole', async ({ openMain, newRepo, needs, context }) => {
  needs('repository_snapshot', 'merge_view', 'resolve_merge', 'resolve_whole_file')
  const base = numbered(200)
  const repo = conflicted(
    newRepo,
    { 'conflict.txt': base, 'image.bin': Buffer.from([0, 1, 2, 3, 0, 9]) },
    { 'conflict.txt': numbered(200, { 20: 'ours at 20', 150: 'ours at 150' }), 'image.bin': Buffer.from([0, 1, 2, 3, 0, 7, 7]) },
    { 'conflict.txt': numbered(200, { 20: 'theirs at 20', 150: 'theirs at 150' }), 'image.bin': Buffer.from([0, 5, 5, 5, 0, 8]) },
  )
  const main = await openMain([repo.dir])
  const row = (file: string) => main.locator(`[data-changed-file][data-path="${file}"]`)
  await row('conflict.txt').waitFor({ timeout: 15000 })

  const [merge] = await Promise.all([context.waitForEvent('page'), row('conflict.txt').click()])
  await merge.getByTestId('resolved-count').waitFor({ timeout: 15000 })
  expect(await resolvedCount(merge), 'count before').toBe('0 of 2 resolved')
  expect(await merge.title(), 'page title').toBe('Resolve Conflict')

  await merge.locator('[aria-label="Take theirs"][data-conflict="0"]').hover()
  await merge.locator('[data-preview]', { hasText: 'theirs at 20' }).waitFor({ timeout: 5000 })
  await merge.locator('[aria-label="Take ours"][data-conflict="0"]').click()
  await merge.waitForFunction(() => document.querySelector('[data-testid="resolved-count"]')?.textContent?.includes('1 of 2'))

  // closing now would lose the choice: the page asks, and dismissing keeps it open
  const asked = new Promise<string>((resolve) => merge.once('dialog', (d) => { resolve(d.type()); void d.dismiss() }))
  await merge.close({ runBeforeUnload: true })
  expect(await asked, 'question before closing with choices').toBe('beforeunload')
  expect(merge.isClosed(), 'the window stays open').toBe(false)

  await merge.getByRole('button', { name: 'Next conflict' }).click()
  await merge.locator('[aria-label="Take theirs"][data-conflict="1"]').click()
  await merge.waitForFunction(() => document.querySelector('[data-testid="resolved-count"]')?.textContent?.includes('2 of 2'))
  expect(await resolvedCount(merge), 'count after').toBe('2 of 2 resolved')
  await Promise.all([merge.waitForEvent('close'), merge.getByRole('button', { name: 'Save & Stage' }).click()])

  expect(repo.read('conflict.txt').toString(), 'merged bytes').toBe(numbered(200, { 20: 'ours at 20', 150: 'theirs at 150' }))
  const unmerged = repo.git('ls-files', '-u')
  expect(unmerged, 'the text file is no longer unmerged').not.toContain('conflict.txt')
  expect(unmerged, 'the binary file still is').toContain('image.bin')

  // the main window refreshed when the merge window went away
  await expect(row('conflict.txt').locator('[data-badge]')).not.toHaveText('!', { timeout: 10000 })
  // a binary conflict is decided in the main window's right side
  await row('image.bin').click()
  await main.getByRole('button', { name: 'Keep Mine' }).waitFor({ timeout: 15000 })
  await main.getByRole('button', { name: 'Take Theirs' }).click()
  await main.getByRole('alertdialog').getByRole('button', { name: 'Take Theirs' }).click()
  await expect(main.getByText('Resolved image.bin')).toBeVisible({ timeout: 10000 })
  expect(repo.git('rev-parse', ':image.bin').trim(), 'staged blob').toBe(repo.git('rev-parse', 'other:image.bin').trim())
  expect(repo.git('ls-files', '-u').trim(), 'nothing unmerged').toBe('')
})

test('a choice keeps the scroll position in a long conflicted file', async ({ open, newRepo, needs }) => {
  needs('merge_view')
  const repo = conflicted(
    newRepo,
    { 'long.txt': numbered(5000) },
    { 'long.txt': numbered(5000, { 100: 'ours 100', 4000: 'ours 4000' }) },
    { 'long.txt': numbered(5000, { 100: 'theirs 100', 4000: 'theirs 4000' }) },
  )
  const page = await open('merge.html', { root: repo.dir, path: 'long.txt' })
  await page.getByTestId('resolved-count').waitFor({ timeout: 15000 })
  await page.getByRole('button', { name: 'Next conflict' }).click()
  const take = page.locator('[aria-label="Take ours"][data-conflict="1"]')
  await take.waitFor()
  const scrollTop = () => page.locator('[data-row-scroller]').evaluate((el) => el.scrollTop)
  // The smooth scroll to the conflict has settled once two reads apart agree.
  let before = -1
  await expect(async () => {
    const first = await scrollTop()
    await page.waitForTimeout(250)
    before = await scrollTop()
    expect(before).toBe(first)
  }).toPass({ timeout: 10000 })
  // a jump of thousands of rows ends where a smooth scroll all the way would: the conflict's middle
  // a third of the way down the rows' viewport (the conflict is line 4000, one row high)
  const expected = await page.locator('[data-row-scroller]').evaluate((el) => {
    const row = el.querySelector<HTMLElement>('.code-line')!.getBoundingClientRect().height
    return Math.min(el.scrollHeight - el.clientHeight, 24 + 3999 * row - el.clientHeight / 3 + row / 2)
  })
  expect(Math.abs(before - expected), `scrolled to the second conflict (${before}, not ${expected})`).toBeLessThanOrEqual(1)
  await take.click()
  await page.waitForFunction(() => document.querySelector('[data-testid="resolved-count"]')?.textContent?.includes('1 of 2'))
  await page.waitForTimeout(200)
  expect(await scrollTop(), 'scroll position after the choice').toBe(before)
})

test('a 30 000-line conflicted file opens with only the rows near the viewport', async ({ open, newRepo, needs }) => {
  needs('merge_view')
  const repo = conflicted(
    newRepo,
    { 'huge.txt': numbered(30000) },
    { 'huge.txt': numbered(30000, { 10: 'ours', 15000: 'ours', 29000: 'ours' }) },
    { 'huge.txt': numbered(30000, { 10: 'theirs', 15000: 'theirs', 29000: 'theirs' }) },
  )
  const page = await open('merge.html', { root: repo.dir, path: 'huge.txt' })
  await page.getByTestId('resolved-count').waitFor({ timeout: 30000 })
  expect(await resolvedCount(page), 'count').toBe('0 of 3 resolved')
  const rows = await page.locator('.code-line').count()
  expect(rows, 'row elements across the three panes').toBeGreaterThan(0)
  expect(rows, 'row elements across the three panes').toBeLessThan(500)
  const ribbons = await page.locator('[data-ribbon] svg').count()
  expect(ribbons, 'ribbons in the page').toBeLessThanOrEqual(2)
})
