// The merge window as a user drives it: resolving and saving with the keyboard alone, a path
// with nothing to resolve, a choice the backend refuses, more windows than a browser keeps
// HTTP connections for, and many conflicts taken in any order against git's own merge.
import { spawnSync } from 'node:child_process'
import fs from 'node:fs'
import os from 'node:os'
import path from 'node:path'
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

test('a jump to a far conflict lands on it: its take button in focus, and only rows near it built on the way', async ({ open, newRepo, needs }) => {
  needs('merge_view')
  const repo = conflicted(
    newRepo,
    { 'far.txt': numbered(6000) },
    { 'far.txt': numbered(6000, { 20: 'ours 20', 3000: 'ours 3000', 5980: 'ours 5980' }) },
    { 'far.txt': numbered(6000, { 20: 'theirs 20', 3000: 'theirs 3000', 5980: 'theirs 5980' }) },
  )
  const page = await open('merge.html', { root: repo.dir, path: 'far.txt' })
  await page.getByTestId('resolved-count').waitFor({ timeout: 15000 })
  await page.locator('[data-take="ours"][data-conflict="0"]').focus()
  // every result row put in the page from here on
  await page.evaluate(() => {
    const w = window as unknown as { built: number[] }
    w.built = []
    new MutationObserver((records) => {
      for (const record of records) {
        for (const node of record.addedNodes) {
          if (node instanceof HTMLElement && node.matches('.code-line')) w.built.push(Number(node.dataset.row))
        }
      }
    }).observe(document.querySelector('[data-pane="result"]')!, { childList: true, subtree: true })
  })
  const scrollTop = () => page.locator('[data-row-scroller]').evaluate((el) => el.scrollTop)
  // The window's margin grows over the frames after it opens or jumps, a few rows a frame: at
  // rest once five frames in a row have added none (frames, not time, since a loaded machine
  // draws them slowly).
  const rowsAtRest = () =>
    page.evaluate(() => new Promise<void>((done) => {
      const pane = document.querySelector('[data-pane="result"]')!
      let quiet = 0
      const observer = new MutationObserver(() => { quiet = 0 })
      observer.observe(pane, { childList: true, subtree: true })
      const frame = () => {
        if (++quiet > 5) {
          observer.disconnect()
          done()
        } else requestAnimationFrame(frame)
      }
      requestAnimationFrame(frame)
    }))
  const settle = async () => {
    for (let last = -1, now = await scrollTop(); now !== last; last = now, now = await scrollTop()) await page.waitForTimeout(300)
    await rowsAtRest()
  }
  await rowsAtRest()
  // from the first conflict back to the last, then on to the first again, then one step to the middle
  for (const [key, conflict, row] of [['Alt+ArrowUp', 2, 5979], ['Alt+ArrowDown', 0, 19], ['Alt+ArrowDown', 1, 2999]] as const) {
    await page.evaluate(() => { (window as unknown as { built: number[] }).built = [] })
    await page.keyboard.press(key)
    expect(await focusedTake(page), `focus after ${key}`).toBe(`ours${conflict}`)
    await expect(page.locator(`[data-pane="result"] .code-line[data-row="${row}"]`)).toBeInViewport()
    await settle()
    const built = await page.evaluate(() => (window as unknown as { built: number[] }).built)
    const away = built.filter((r) => Math.abs(r - row) > 200)
    expect(away, `rows built far from row ${row} on the way there`).toEqual([])
  }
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

// Conflict k (of 36, every 40th line) has 1-3 lines on our side and 1-2 on theirs, so chunks
// differ in height and fillers fall on either side.
const MANY = 36
const manyLines = (k: number, side: 'ours' | 'theirs') =>
  Array.from({ length: side === 'ours' ? 1 + (k % 3) : 1 + ((k + 1) % 2) }, (_, j) => `${side} ${k}.${j}`)
function manyConflicts(side: 'base' | 'ours' | 'theirs'): string {
  const out: string[] = []
  for (let i = 1; i <= MANY * 40; i++) {
    if (side !== 'base' && i % 40 === 20) out.push(...manyLines((i - 20) / 40, side))
    else out.push(`line ${i}`)
  }
  return out.join('\n') + '\n'
}
// Where conflict k's rows start: the unchanged lines before it, and each conflict before it as
// tall as its taller side.
const rowsOfConflict = (k: number): [number, number] => {
  let start = 19
  for (let j = 0; j < k; j++) start += Math.max(manyLines(j, 'ours').length, manyLines(j, 'theirs').length) + 39
  return [start, start + Math.max(manyLines(k, 'ours').length, manyLines(k, 'theirs').length)]
}

test('taking sides in a file of many conflicts changes exactly the conflict taken, and saves what git merges for those sides', async ({ open, newRepo, needs }) => {
  test.setTimeout(300_000)
  needs('merge_view', 'resolve_merge')
  const repo = conflicted(newRepo, { 'many.txt': manyConflicts('base') }, { 'many.txt': manyConflicts('ours') }, { 'many.txt': manyConflicts('theirs') })
  const page = await open('merge.html', { root: repo.dir, path: 'many.txt' })
  await page.getByTestId('resolved-count').waitFor({ timeout: 30000 })
  expect(await count(page)).toBe(`0 of ${MANY} resolved`)

  // the result pane's rows in the page: text and tint by row
  const resultRows = () => page.evaluate(() => Object.fromEntries(
    [...document.querySelectorAll<HTMLElement>('[data-pane="result"] .code-line')].map((row) => [
      row.dataset.row!, `${row.className.match(/tint-\w+/)?.[0] ?? ''}|${row.querySelector('.code-text')?.textContent ?? ''}`,
    ]),
  ))
  let cursor = 0
  const walkTo = async (k: number) => {
    const step = k >= cursor ? 'Alt+ArrowDown' : 'Alt+ArrowUp'
    for (; cursor !== k; cursor += k > cursor ? 1 : -1) await page.keyboard.press(step)
    await expect.poll(() => focusedTake(page), { timeout: 30000 }).toBe(`ours${k}`)
    // the rows of the conflict are in the page once the scroll to it has settled
    const [from, to] = rowsOfConflict(k)
    await expect.poll(async () => String(from) in (await resultRows()) && String(to - 1) in (await resultRows()), { timeout: 30000 }).toBe(true)
  }

  // a seeded walk: conflicts taken in any order, some taken again for the other side
  let seed = 7
  const next = (n: number) => ((seed = (Math.imul(seed, 1664525) + 1013904223) >>> 0) % n)
  const choices = new Map<number, 'ours' | 'theirs'>()
  const plan: [number, 'ours' | 'theirs'][] = Array.from({ length: 12 }, () => [next(MANY), next(2) ? 'theirs' : 'ours'])
  const rest = Array.from({ length: MANY }, (_, k) => k).filter((k) => !plan.some(([p]) => p === k))
  await page.locator('[data-take="ours"][data-conflict="0"]').focus()
  for (const [k, side] of [...plan, ...rest.map((k) => [k, next(2) ? 'theirs' : 'ours'] as const)]) {
    await walkTo(k)
    const before = await resultRows()
    await page.keyboard.press(side === 'ours' ? 'Alt+ArrowLeft' : 'Alt+ArrowRight')
    choices.set(k, side)
    await expect.poll(() => count(page), { timeout: 30000 }).toBe(`${choices.size} of ${MANY} resolved`)
    const [from, to] = rowsOfConflict(k)
    const lines = manyLines(k, side)
    await expect.poll(async () => (await resultRows())[String(from)], { timeout: 30000 }).toBe(`tint-added|${lines[0]}`)
    const after = await resultRows()
    for (let row = from; row < to; row++) {
      expect(after[String(row)], `conflict ${k} to ${side}: result row ${row}`).toBe(`tint-added|${lines[row - from] ?? ''}`)
    }
    for (const row of Object.keys(before)) {
      if (Number(row) >= from && Number(row) < to) continue
      if (row in after) expect(after[row], `conflict ${k} to ${side}: row ${row} outside it`).toBe(before[row])
    }
  }
  expect(choices.size).toBe(MANY)

  await page.keyboard.press('Control+Enter')
  await expect.poll(() => repo.git('ls-files', '-u').trim(), { timeout: 30000 }).toBe('')

  // git's own merge of the same three versions, each conflict resolved to the side taken
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'velmor-merge-oracle-'))
  for (const name of ['base', 'ours', 'theirs'] as const) fs.writeFileSync(path.join(dir, name), manyConflicts(name))
  const merged = spawnSync('git', ['merge-file', '-p', 'ours', 'base', 'theirs'], { cwd: dir, encoding: 'utf8' }).stdout
  const expected: string[] = []
  let hunk = -1
  let part: 'ours' | 'theirs' | null = null
  for (const line of merged.split('\n').slice(0, -1)) {
    if (line.startsWith('<<<<<<< ')) [hunk, part] = [hunk + 1, 'ours']
    else if (line === '=======' && part) part = 'theirs'
    else if (line.startsWith('>>>>>>> ')) part = null
    else if (!part || choices.get(hunk) === part) expected.push(line)
  }
  expect(hunk + 1, "git's conflicts").toBe(MANY)
  expect(repo.read('many.txt').toString(), 'the file written').toBe(expected.join('\n') + '\n')
})
