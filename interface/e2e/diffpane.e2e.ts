// The diff pane as a user drives it: picking a range with Shift-click and with the keys alone,
// Home and End taken at once, the place kept across the Diff and File views (also in the Changes
// tab), six-digit line numbers clear of their text, a mode change read as no textual change, fold
// labels in sight, changed words before colours, a failed load shown as a failure, and colours
// that stay readable in the dark theme.
import fs from 'node:fs'
import type { BrowserContext, Page } from '@playwright/test'
import { expect, test, type Repo } from './fixtures'

function lines(count: number, make: (n: number) => string): string {
  return Array.from({ length: count }, (_, i) => make(i + 1)).join('\n') + '\n'
}

/** A repository whose `file` changed from `before` to `after` in the working tree. */
function changed(newRepo: () => Repo, file: string, before: string, after: string): Repo {
  const repo = newRepo()
  repo.write(file, before)
  repo.commitAll('first')
  repo.write(file, after)
  return repo
}

// the script runs in a new page's first, blank document too, which may not touch storage
const darkTheme = (context: BrowserContext) => context.addInitScript(() => {
  if (location.href !== 'about:blank') localStorage.setItem('kelvrin.theme', 'dark')
})

/** Contrast ratio of an element's text (or `colorOf`) against the background it is drawn on. */
function contrastOf(page: Page, selector: string, colorOf: 'color' | 'ring' = 'color'): Promise<number> {
  return page.evaluate(([sel, which]) => {
    const el = document.querySelector<HTMLElement>(sel)!
    const canvas = document.createElement('canvas')
    canvas.width = canvas.height = 1
    const ctx = canvas.getContext('2d', { willReadFrequently: true })!
    const chain: string[] = []
    for (let n: HTMLElement | null = which === 'ring' ? el.parentElement : el; n; n = n.parentElement) {
      chain.unshift(getComputedStyle(n).backgroundColor)
    }
    const paint = (colors: string[]) => {
      ctx.globalCompositeOperation = 'source-over'
      ctx.fillStyle = '#fff'
      ctx.fillRect(0, 0, 1, 1)
      for (const c of colors) {
        ctx.fillStyle = c
        ctx.fillRect(0, 0, 1, 1)
      }
      return [...ctx.getImageData(0, 0, 1, 1).data].slice(0, 3)
    }
    const luminance = ([r, g, b]: number[]) => {
      const lin = (v: number) => {
        const s = v / 255
        return s <= 0.03928 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4
      }
      return 0.2126 * lin(r) + 0.7152 * lin(g) + 0.0722 * lin(b)
    }
    let foreground: string
    if (which === 'ring') {
      // the ring is the shadow with the widest spread
      let widest = -1
      foreground = 'transparent'
      for (const shadow of getComputedStyle(el).boxShadow.split(/,(?![^(]*\))/)) {
        const colour = shadow.match(/(rgba?|oklch|oklab|lab|lch|color)\([^)]*\)/)?.[0]
        const lengths = shadow.replace(colour ?? '', '').match(/-?[\d.]+px/g) ?? []
        const spread = parseFloat(lengths[3] ?? '0')
        if (colour && spread > widest) {
          widest = spread
          foreground = colour
        }
      }
    } else {
      foreground = getComputedStyle(el).color
    }
    const back = luminance(paint(chain))
    const front = luminance(paint([...chain, foreground]))
    const [hi, lo] = back > front ? [back, front] : [front, back]
    return (hi + 0.05) / (lo + 0.05)
  }, [selector, colorOf] as const)
}

/** The line number of the first row in sight at the top of the right column, null when none is. */
function topLineOf(page: Page): Promise<string | null> {
  return page.evaluate(() => {
    const scroller = [...document.querySelectorAll<HTMLElement>('[data-row-scroller]')].find((s) => s.dataset.side === 'right')!
    const { top, bottom } = scroller.getBoundingClientRect()
    for (const row of scroller.querySelectorAll<HTMLElement>('.code-line')) {
      const box = row.getBoundingClientRect()
      if (box.bottom > top + 1 && box.height > 0) {
        return box.top < bottom ? row.querySelector('.line-number')?.textContent?.trim() ?? '' : null
      }
    }
    return null
  })
}

test('Shift-click picks the range of rows and leaves no text selected', async ({ open, newRepo, needs }) => {
  needs('file_diff', 'stage_lines')
  const before = lines(40, (n) => `line ${n}`)
  const after = lines(40, (n) => (n >= 11 && n <= 22 && n !== 15 && n !== 16 ? `line ${n} edited` : `line ${n}`))
  const repo = changed(newRepo, 'a.txt', before, after)
  const page = await open('index.html', { root: repo.dir, path: 'a.txt' })
  const rowAt = (n: number) => page.locator(`[data-row-scroller][data-side="right"] .code-line[data-row-height="${n - 1}"]`)
  await rowAt(11).waitFor({ timeout: 15000 })

  // a drag that selects text is not a pick
  const from = await rowAt(3).boundingBox()
  const to = await rowAt(5).boundingBox()
  await page.mouse.move(from!.x + 60, from!.y + 5)
  await page.mouse.down()
  await page.mouse.move(to!.x + 80, to!.y + 5, { steps: 5 })
  await page.mouse.up()
  expect(await page.evaluate(() => window.getSelection()!.toString()), 'text selected by the drag').not.toBe('')
  await expect(page.getByRole('button', { name: /^Stage/ })).toHaveCount(0)

  await rowAt(11).click()
  await rowAt(22).click({ modifiers: ['Shift'] })
  await expect(page.getByRole('button', { name: 'Stage 10 lines' })).toBeVisible()
  expect(await page.evaluate(() => window.getSelection()!.toString()), 'text selected after the Shift-click').toBe('')
  await page.getByRole('button', { name: 'Stage 10 lines' }).click()
  await expect.poll(() => repo.git('diff', '--cached', '--numstat').trim()).toBe('10\t10\ta.txt')
})

test('the keyboard alone moves through rows, picks a range and stages it', async ({ open, newRepo, needs }) => {
  needs('file_diff', 'stage_lines')
  const before = lines(12, (n) => `line ${n}`)
  const after = lines(12, (n) => (n >= 3 && n <= 9 ? `line ${n} edited` : `line ${n}`))
  const repo = changed(newRepo, 'a.txt', before, after)
  const page = await open('index.html', { root: repo.dir, path: 'a.txt' })
  await page.locator('.code-line').first().waitFor({ timeout: 15000 })
  const column = page.locator('[data-row-scroller][data-side="right"]')
  await column.focus()
  await page.keyboard.press('ArrowDown') // the first row in view
  await page.keyboard.press('ArrowDown')
  await page.keyboard.press('ArrowDown') // line 3
  await expect(column.locator('.row-cursor')).toHaveAttribute('data-row-height', '2')
  for (let i = 0; i < 4; i++) await page.keyboard.press('Shift+ArrowDown')
  await expect(page.getByRole('button', { name: 'Stage 5 lines' })).toBeVisible()
  expect(await column.locator('[aria-selected="true"]').count(), 'rows marked as picked').toBe(5)
  await page.keyboard.press('Enter')
  await expect.poll(() => repo.git('diff', '--cached', '--numstat').trim()).toBe('5\t5\ta.txt')
  const staged = repo.git('diff', '--cached')
  for (const n of [3, 4, 5, 6, 7]) expect(staged, `line ${n} staged`).toContain(`+line ${n} edited`)
  expect(staged, 'line 8 not staged').not.toContain('line 8 edited')

  // the Diff/File switch follows the arrow keys
  await page.getByRole('radio', { name: 'Diff' }).focus()
  await page.keyboard.press('ArrowRight')
  await expect(page.getByRole('radio', { name: 'File' })).toHaveAttribute('aria-checked', 'true')
  await expect(page.getByRole('radio', { name: 'File' })).toBeFocused()
  await page.keyboard.press('ArrowLeft')
  await expect(page.getByRole('radio', { name: 'Diff' })).toHaveAttribute('aria-checked', 'true')
})

test('Home and End jump at once to either end of a long diff, both columns together', async ({ open, newRepo, needs }) => {
  needs('file_diff')
  const repo = changed(newRepo, 'long.txt', lines(3000, (n) => `line ${n}`), lines(3000, (n) => `line ${n} edited`))
  const page = await open('index.html', { root: repo.dir, path: 'long.txt' })
  await page.locator('.code-line').first().waitFor({ timeout: 15000 })
  const column = page.locator('[data-row-scroller][data-side="right"]')
  await column.focus()
  // where the column stands in the same task as the key, after the pane's own handler: an
  // animated scroll would not have moved yet
  await page.evaluate(() => {
    const seen: number[] = []
    ;(window as unknown as { seen: number[] }).seen = seen
    window.addEventListener('keydown', () => {
      const el = document.querySelector<HTMLElement>('[data-row-scroller][data-side="right"]')!
      seen.push(el.scrollHeight - el.clientHeight - el.scrollTop)
    })
  })
  await page.keyboard.press('End')
  await expect(column.locator('.code-line[data-row-height="2999"]')).toBeVisible()
  await page.keyboard.press('Home')
  await expect(column.locator('.code-line[data-row-height="0"]')).toBeVisible()
  const [fromEnd, fromEndAfterHome] = await page.evaluate(() => (window as unknown as { seen: number[] }).seen)
  expect(fromEnd, 'at the end in the key\'s own task').toBeLessThan(1)
  expect(fromEndAfterHome, 'at the top in the key\'s own task').toBeGreaterThan(3000 * 10)
  await expect.poll(() => page.locator('[data-row-scroller]').evaluateAll((els) => els.map((el) => el.scrollTop))).toEqual([0, 0])
})

test('switching between the Diff and File views keeps the line at the top and shows it at once', async ({ open, newRepo, needs }) => {
  needs('file_diff')
  const before = lines(4000, (n) => `const value${n} = ${n}`)
  // every 40th line changes and every 97th is removed: the two views differ in rows
  const after = lines(4000, (n) => (n % 40 === 0 ? `const value${n} = ${n} + 1` : `const value${n} = ${n}`))
    .split('\n').filter((_, i) => (i + 1) % 97 !== 0).join('\n')
  const repo = changed(newRepo, 'values.ts', before, after)
  const page = await open('index.html', { root: repo.dir, path: 'values.ts' })
  await page.locator('.code-line').first().waitFor({ timeout: 15000 })
  if (await page.getByTestId('compress').textContent().then((t) => t?.includes('hidden'))) {
    await page.getByTestId('compress').click()
  }
  const topLine = () => topLineOf(page)
  await page.locator('[data-row-scroller][data-side="right"]').evaluate((el) => { el.scrollTop = 2000 * 18 })
  await expect.poll(topLine).not.toBeNull()
  // the window grows its margin over the next frames; the columns stay where they were put
  const columnTops = () => page.evaluate(async () => {
    for (let i = 0; i < 10; i++) await new Promise((done) => requestAnimationFrame(done))
    return [...document.querySelectorAll<HTMLElement>('[data-row-scroller]')].map((el) => el.scrollTop)
  })
  expect(await columnTops(), 'both columns where the right one was scrolled to').toEqual([2000 * 18, 2000 * 18])
  const inDiff = await topLine()
  expect(Number(inDiff), 'scrolled into the file').toBeGreaterThan(1500)

  await page.getByRole('radio', { name: 'File' }).click()
  // the rows are there without any scrolling, and the same line is at the top
  expect(await topLine(), 'top line in the file view').toBe(inDiff)
  await page.getByRole('radio', { name: 'Diff' }).click()
  expect(await topLine(), 'top line back in the diff view').toBe(inDiff)
})

test('in the Changes tab the whole file keeps its top line across the Diff and File views', async ({ openMain, newRepo, needs }) => {
  needs('file_diff')
  // changed lines only: both views lay out the same rows, so only the column itself changes
  const repo = changed(newRepo, 'long.txt', lines(3000, (n) => `line ${n}`), lines(3000, (n) => (n % 500 === 0 ? `line ${n} changed` : `line ${n}`)))
  const page = await openMain([repo.dir])
  await page.locator('[data-changed-file][data-path="long.txt"]').click()
  await page.locator('[data-row-scroller][data-side="right"] .code-line').first().waitFor({ timeout: 15000 })
  if (await page.getByTestId('compress').textContent().then((t) => t?.includes('hidden'))) {
    await page.getByTestId('compress').click()
  }
  await expect(page.getByTestId('compress')).toHaveText('collapse')
  const right = page.locator('[data-row-scroller][data-side="right"]')
  const rowHeight = await right.locator('.code-line').first().evaluate((el) => el.getBoundingClientRect().height)
  await right.evaluate((el, y) => { el.scrollTop = y }, 1800 * rowHeight)
  await expect.poll(() => topLineOf(page)).toBe('1801')

  for (const view of ['File', 'Diff', 'File']) {
    await page.getByRole('radio', { name: view }).click()
    // in the same frame as the switch, without any scrolling
    expect(await topLineOf(page), `top line in the ${view} view`).toBe('1801')
  }
})

test('six-digit line numbers stand clear of their text', async ({ openMain, newRepo, needs }) => {
  needs('file_diff')
  const repo = changed(newRepo, 'big.txt', lines(100_010, (n) => `v${n}`), lines(100_010, (n) => (n === 100_005 ? 'changed' : `v${n}`)))
  const page = await openMain([repo.dir])
  await page.setViewportSize({ width: 1440, height: 900 })
  await page.locator('[data-changed-file][data-path="big.txt"]').click()
  await expect(page.locator('.code-line[data-kind="changed"]').first()).toBeVisible({ timeout: 30000 })
  const overlaps = await page.locator('.code-line').evaluateAll((rows) => rows.flatMap((row) => {
    const number = row.querySelector('.line-number')
    const text = number?.nextElementSibling
    if (!number?.firstChild || !text) return []
    const range = document.createRange()
    range.selectNodeContents(number)
    const digits = range.getBoundingClientRect()
    return digits.right > text.getBoundingClientRect().left || digits.left < number.getBoundingClientRect().left ? [number.textContent] : []
  }))
  expect(await page.locator('.line-number', { hasText: '100005' }).count()).toBeGreaterThan(0)
  expect(overlaps).toEqual([])
})

test('a change to nothing but the mode reads as no textual change', async ({ openMain, newRepo, needs }) => {
  needs('file_diff')
  const repo = newRepo()
  repo.write('run.sh', lines(30, (n) => `echo ${n}`))
  repo.write('tail.txt', 'a\nb\n')
  repo.commitAll('first')
  fs.chmodSync(`${repo.dir}/run.sh`, 0o755)
  repo.write('tail.txt', 'a\nb')
  expect(repo.git('diff', '--summary'), 'git sees a mode change').toContain('mode change 100644 => 100755 run.sh')
  const page = await openMain([repo.dir])

  // the pane is empty while a diff loads too: judge it once the answer is in and drawn
  const answered = page.waitForResponse((r) => r.url().includes('/__velmor/invoke') && /"file_diff".*run\.sh/.test(r.request().postData() ?? ''))
  await page.locator('[data-changed-file][data-path="run.sh"]').click()
  await answered
  await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))))
  await expect(page.getByText('No textual changes')).toBeVisible()
  await expect(page.getByText("A change to nothing but the file's mode reads like this.", { exact: false })).toBeVisible()
  await expect(page.locator('.code-line')).toHaveCount(0)
  await expect(page.getByRole('radio', { name: 'File' })).toHaveCount(0)

  // a lost final newline is a change of the text, shown on its rows
  await page.locator('[data-changed-file][data-path="tail.txt"]').click()
  await expect(page.getByTestId('newline-notice').filter({ hasText: 'No newline at end of file' })).toBeVisible({ timeout: 15000 })
  await expect(page.getByText('No textual changes')).toHaveCount(0)
})

test('a fold label stays in view beside a very wide line', async ({ open, newRepo, needs }) => {
  needs('file_diff')
  const before = lines(300, (n) => (n === 150 ? 'x'.repeat(3000) : `line ${n}`))
  const after = before.replace('line 10\n', 'line 10 edited\n')
  const repo = changed(newRepo, 'wide.txt', before, after)
  const page = await open('index.html', { root: repo.dir, path: 'wide.txt' })
  await page.locator('[data-seam]').first().waitFor({ timeout: 15000 })
  const placement = await page.evaluate(() => {
    const seam = document.querySelector<HTMLElement>('[data-row-scroller] [data-seam]')!
    const scroller = seam.closest<HTMLElement>('[data-row-scroller]')!
    const label = [...seam.querySelectorAll('span')].find((s) => /lines?$/.test(s.textContent ?? ''))!
    const a = label.getBoundingClientRect()
    const b = scroller.getBoundingClientRect()
    return { left: a.left, right: a.right, viewLeft: b.left, viewRight: b.right, content: scroller.scrollWidth, view: scroller.clientWidth }
  })
  expect(placement.content, 'the column scrolls sideways').toBeGreaterThan(placement.view * 2)
  expect(placement.left, 'label left edge').toBeGreaterThanOrEqual(placement.viewLeft)
  expect(placement.right, 'label right edge').toBeLessThanOrEqual(placement.viewRight)
})

test('changed words are marked with the first rows, before colours arrive', async ({ open, newRepo, needs }) => {
  needs('file_diff')
  const before = lines(20000, (n) => `export const value${n} = compute(${n}, "same")`)
  const after = before.replace('compute(3, "same")', 'compute(3, "other")')
  const repo = changed(newRepo, 'big.ts', before, after)
  const page = await open('index.html', { root: repo.dir, path: 'big.ts' })
  await page.locator('.code-line[data-kind="changed"]').first().waitFor({ timeout: 30000 })
  const marks = await page.evaluate(() => ({
    added: document.querySelectorAll('.emphasis-added').length,
    removed: document.querySelectorAll('.emphasis-removed').length,
  }))
  expect(marks.added, 'changed words on the new side').toBeGreaterThan(0)
  expect(marks.removed, 'changed words on the old side').toBeGreaterThan(0)
  await page.waitForFunction(() => document.querySelector('.code-line [class*="tok-"]') !== null, undefined, { timeout: 60000 })
  expect(await page.locator('.emphasis-added').count(), 'still marked once coloured').toBeGreaterThan(0)
})

for (const theme of ['light', 'dark'] as const) {
  test(`a diff that fails to load shows the failure, with a painted toast life bar (${theme})`, async ({ open, newRepo, needs, context }) => {
    needs('file_diff')
    const repo = changed(newRepo, 'a.txt', 'one\n', 'two\n')
    fs.rmSync(repo.dir, { recursive: true, force: true })
    if (theme === 'dark') await darkTheme(context)
    const page = await open('index.html', { root: repo.dir, path: 'a.txt' })
    await expect(page.getByTestId('diff-error')).toBeVisible({ timeout: 15000 })
    await expect(page.getByText('No textual changes')).toHaveCount(0)
    const toast = page.locator('[data-sonner-toast].toast-life').first()
    await toast.waitFor()
    const bar = await toast.evaluate((el) => {
      const style = getComputedStyle(el)
      return { image: style.backgroundImage, size: style.backgroundSize, animation: style.animationName }
    })
    expect(bar.image, 'the bar is painted').toContain('gradient')
    expect(bar.size, 'the bar is 2 pixels high').toMatch(/ 2px$/)
    expect(bar.animation, 'the bar shrinks').toBe('toast-life')
  })
}

test('dark theme: Discard text and keyboard focus rings are readable', async ({ open, newRepo, needs, context }) => {
  needs('file_diff')
  const repo = changed(newRepo, 'a.txt', lines(5, (n) => `line ${n}`), lines(5, (n) => (n === 2 ? 'changed' : `line ${n}`)))
  await darkTheme(context)
  const page = await open('index.html', { root: repo.dir, path: 'a.txt' })
  await page.locator('.code-line[data-kind="changed"]').first().click()
  const discard = page.getByRole('button', { name: 'Discard' })
  await discard.waitFor()
  await discard.evaluate((el) => el.setAttribute('data-probe', 'discard'))
  expect(await contrastOf(page, '[data-probe="discard"]'), 'Discard text contrast').toBeGreaterThanOrEqual(4.5)
  await page.getByRole('radio', { name: 'Diff' }).focus()
  await page.keyboard.press('Tab')
  await page.keyboard.press('Shift+Tab')
  await page.getByRole('radio', { name: 'Diff' }).evaluate((el) => el.setAttribute('data-probe', 'focused'))
  expect(await contrastOf(page, '[data-probe="focused"]', 'ring'), 'focus ring contrast').toBeGreaterThanOrEqual(3)
})
