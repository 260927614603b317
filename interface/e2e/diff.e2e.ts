import { expect, test } from './fixtures'

function lines(count: number, make: (i: number) => string): string {
  return Array.from({ length: count }, (_, i) => make(i + 1)).join('\n') + '\n'
}

// line 1500 sits inside a block comment that opens and closes a few lines around it
const original = lines(3000, (n) =>
  n === 1497 ? '/* a note that opens here' : n > 1497 && n < 1503 ? ` * note line ${n}` : n === 1503 ? ' */' : `const value${n} = ${n}`)

test('a staged one-line change folds, colours a block comment and unstages one line', async ({ open, newRepo, needs }) => {
  needs('file_diff', 'unstage_lines')
  const repo = newRepo()
  repo.write('src/values.ts', original)
  repo.commitAll('first')
  repo.write('src/values.ts', original.replace(' * note line 1500', ' * note line 1500, changed'))
  repo.git('add', 'src/values.ts')

  const page = await open('index.html', { root: repo.dir, path: 'src/values.ts', staged: 'true' })
  await page.locator('.code-line[data-kind="changed"]').first().waitFor({ timeout: 15000 })
  const counts = (await page.getByTestId('diff-counts').textContent())?.replace(/\s+/g, '')
  expect(counts, 'change counts').toBe('+1\u22121')
  expect(await page.locator('[data-seam]').count(), 'unchanged runs fold behind seams').toBeGreaterThan(0)
  const rows = await page.locator('.code-line').count()
  expect(rows, 'row elements in the page').toBeGreaterThan(0)
  expect(rows, 'row elements in the page').toBeLessThan(300)

  // every line of the comment keeps the comment colour once colours are in
  await page.waitForFunction(() => document.querySelector('.code-line [class*="Comment"]') !== null)
  // each side is coloured on its own: wait for both
  await expect.poll(() => page.evaluate(() => {
    const bad: string[] = []
    for (const row of document.querySelectorAll('.code-line')) {
      const code = row.querySelector('.code-text')
      const text = code?.textContent ?? ''
      if (!/^(\/\*| \*)/.test(text)) continue
      if (!code!.querySelector('[class*="Comment"]')) bad.push(text)
      // plain text is bare, outside any span: all that is not blank must be in the comment's spans
      const coloured = [...code!.querySelectorAll('[class*="Comment"]')].map((span) => span.textContent).join('')
      if (coloured.replace(/\s+/g, '') !== text.replace(/\s+/g, '')) bad.push(text)
    }
    return bad
  }), { message: 'comment lines without the comment colour' }).toEqual([])

  // showing the whole file, the two columns scroll together
  await page.getByTestId('compress').click()
  await page.waitForFunction(() => document.querySelector('[data-seam]') === null)
  await page.locator('[data-row-scroller][data-side="left"]').evaluate((el) => { el.scrollTop = 40 * 18 })
  await page.waitForFunction(() => document.querySelector<HTMLElement>('[data-row-scroller][data-side="right"]')!.scrollTop === 40 * 18)
  await page.getByTestId('compress').click()
  await page.locator('[data-seam]').first().waitFor()

  await page.locator('.code-line[data-kind="changed"]').first().click()
  await page.getByRole('button', { name: 'Unstage 1 line' }).click()
  await page.waitForFunction(() => document.querySelectorAll('.code-line[data-kind="changed"]').length === 0, undefined, { timeout: 10000 })
  expect(repo.git('diff', '--cached', '--name-only').trim(), 'staged changes after unstaging the line').toBe('')
  expect(repo.git('diff', '--name-only').trim(), 'the working file keeps its change').toBe('src/values.ts')
})

test('wrapping a long line above the viewport keeps the rows on screen in place', async ({ open, newRepo, needs }) => {
  needs('file_diff')
  const repo = newRepo()
  repo.write('notes.txt', '')
  repo.commitAll('empty')
  repo.write('notes.txt', lines(600, (n) => (n === 181 ? 'long '.repeat(600) : `line ${n}`)))
  repo.git('add', 'notes.txt')
  const page = await open('index.html', { root: repo.dir, path: 'notes.txt', staged: 'true' })
  const scroller = page.locator('[data-row-scroller]').first()
  await page.locator('.code-line').first().waitFor({ timeout: 15000 })
  const rowHeight = await page.locator('.code-line').first().evaluate((el) => el.getBoundingClientRect().height)
  await scroller.evaluate((el, top) => { el.scrollTop = top }, 200 * rowHeight)
  await page.locator('.code-line[data-row-height="200"]').waitFor()
  const topOf = () => page.evaluate(() => {
    const row = document.querySelector('.code-line[data-row-height="200"]')!
    const box = document.querySelector('[data-row-scroller]')!
    return row.getBoundingClientRect().top - box.getBoundingClientRect().top
  })
  const before = await topOf()
  await page.getByRole('button', { name: 'Wrap long lines' }).click()
  await page.waitForFunction(() => {
    const row = document.querySelector('.code-line[data-row-height="180"]')
    return row !== null && row.getBoundingClientRect().height > 100
  })
  await page.waitForTimeout(300)
  const after = await topOf()
  expect(Math.abs(after - before), `row 200 moved from ${before} to ${after}`).toBeLessThanOrEqual(2)
})
