// The window with the keyboard alone: the Changes file list and the History list are one Tab
// stop each, arrows move the selection, Home and End reach the first and last row (End reads
// every page of a long history), Enter opens, the context-menu key gives the row's menu. The
// whole way from adding a repository to the oldest commit's first file, with no pointer event.
import type { Page } from '@playwright/test'
import { longHistory } from './bigRepos'
import { expect, test, type Repo } from './fixtures'
import { sizes } from './longNames'

/** Presses Tab until the focused element matches `selector`; fails after `most` presses. */
async function tabTo(page: Page, selector: string, most = 80): Promise<void> {
  for (let i = 0; i < most; i++) {
    if (await page.evaluate((s) => !!document.activeElement?.matches(s), selector)) return
    await page.keyboard.press('Tab')
  }
  throw new Error(`Tab never reached ${selector}`)
}

/** Counts every pointer and mouse event the page sees from now on. */
async function countPointerEvents(page: Page): Promise<() => Promise<number>> {
  await page.evaluate(() => {
    const seen = { count: 0 }
    ;(window as unknown as { __pointerEvents: typeof seen }).__pointerEvents = seen
    for (const type of ['pointerdown', 'pointerup', 'mousedown', 'mouseup', 'mousemove', 'pointermove', 'wheel']) {
      window.addEventListener(type, () => { seen.count++ }, true)
    }
  })
  return () => page.evaluate(() => (window as unknown as { __pointerEvents: { count: number } }).__pointerEvents.count)
}

/**
 * Escape in the open menu, then Enter on the list `selector`, in one go: before the closed
 * menu's own return of focus, which comes a task after it goes. Resolves once that task has run.
 */
async function escapeThenEnter(page: Page, selector: string): Promise<void> {
  await page.evaluate((listSelector) => {
    const press = (target: Element, key: string) => target.dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true }))
    press(document.activeElement!, 'Escape')
    const list = document.querySelector<HTMLElement>(listSelector)!
    list.focus()
    press(list, 'Enter')
  }, selector)
  await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 0)))
}

const focusedPath = (page: Page) => page.evaluate(() => document.querySelector('[data-changed-file][aria-current="true"]')?.getAttribute('data-path') ?? null)
const numbered = (change: Record<number, string> = {}) => Array.from({ length: 10 }, (_, i) => change[i + 1] ?? `line ${i + 1}`).join('\n') + '\n'

function threeFiles(repo: Repo): void {
  for (const name of ['a.txt', 'b.txt', 'c.txt']) repo.write(name, 'one\n')
  repo.commitAll('first')
  for (const name of ['a.txt', 'b.txt', 'c.txt']) repo.write(name, 'two\n')
}

for (const size of sizes) {
  test(`at ${size.width} × ${size.height} the file list takes arrows, Home, End, Space, Enter and the menu key`, async ({ openMain, newRepo }) => {
    const repo = newRepo()
    threeFiles(repo)
    const page = await openMain([repo.dir])
    await page.setViewportSize(size)
    await expect(page.locator('[data-changed-file]')).toHaveCount(3, { timeout: 15000 })
    await tabTo(page, '[data-file-rows]')
    // one Tab stop: the next Tab leaves the list
    expect(await page.locator('[data-file-rows] [tabindex="0"], [data-file-rows] button').count()).toBe(0)

    for (const [key, path] of [['ArrowDown', 'a.txt'], ['ArrowDown', 'b.txt'], ['End', 'c.txt'], ['ArrowDown', 'c.txt'], ['Home', 'a.txt'], ['ArrowUp', 'a.txt']] as const) {
      await page.keyboard.press(key)
      await expect.poll(() => focusedPath(page), `${key} focuses ${path}`).toBe(path)
    }
    await expect(page.locator('.code-line[data-kind="changed"]').first()).toBeVisible()
    // Space unticks the staged file
    await expect(page.getByRole('checkbox', { name: 'Stage a.txt' })).toBeChecked()
    await page.keyboard.press(' ')
    await expect.poll(() => repo.git('diff', '--cached', '--name-only').trim()).toBe('b.txt\nc.txt')
    // the menu key opens the row's menu; Escape gives the keys back to the list
    const list = page.locator('[data-file-rows]')
    const openInEditor = page.getByRole('menuitem', { name: 'Open in Editor' })
    const inDiff = () => page.evaluate(() => document.activeElement?.closest('[data-detail]') !== null)
    await page.keyboard.press('Shift+F10')
    await expect(openInEditor).toBeVisible()
    await page.keyboard.press('Escape')
    await expect(openInEditor).toHaveCount(0)
    await expect(list).toBeFocused()
    // Enter takes the keys to the diff
    await page.keyboard.press('Enter')
    await expect.poll(inDiff).toBe(true)
    // Keys that come before the closed menu gives focus back (it does so a task after it goes):
    // Escape, then Enter on the list in one go, still end in the diff.
    await list.focus()
    await page.keyboard.press('Shift+F10')
    await expect.poll(() => page.evaluate(() => !!document.activeElement?.closest('[role="menu"]'))).toBe(true)
    await escapeThenEnter(page, '[data-file-rows]')
    await expect(openInEditor).toHaveCount(0)
    expect(await inDiff()).toBe(true)
  })
}

test('the history list takes arrows, Home and End to the oldest of 3 000 commits, and Enter and the menu key', async ({ openMain, newRepo }) => {
  test.setTimeout(180_000)
  const repo = newRepo()
  longHistory(repo, 3000)
  const page = await openMain([repo.dir])
  await page.keyboard.press('Alt+4')
  const rows = page.getByTestId('history-row')
  await expect(rows.first()).toContainText('Commit 3000', { timeout: 15000 })
  await tabTo(page, '[data-testid="history-list"] [data-row-scroller]')
  const selected = page.locator('[data-testid="history-row"][aria-current="true"]')
  await page.keyboard.press('ArrowDown')
  await expect(selected).toContainText('Commit 3000')
  await page.keyboard.press('ArrowDown')
  await expect(selected).toContainText('Commit 2999')
  await expect(page.getByTestId('commit-subject')).toHaveText('Commit 2999')
  await page.keyboard.press('End')
  await expect(selected).toContainText('Commit 1', { timeout: 120_000 })
  await expect(page.getByTestId('commit-subject')).toHaveText('Commit 1')
  await page.keyboard.press('ArrowUp')
  await expect(selected).toContainText('Commit 2')
  await page.keyboard.press('Home')
  await expect(selected).toContainText('Commit 3000')
  // the menu key opens the commit's actions
  await page.keyboard.press('Shift+F10')
  await expect(page.getByRole('menuitem', { name: 'Cherry-pick onto this branch' })).toBeFocused()
  await page.keyboard.press('Escape')
  await expect(page.getByRole('button', { name: 'Commit actions' })).toBeFocused()
  // Enter goes to the commit's first file
  await page.locator('[data-testid="history-list"] [data-row-scroller]').focus()
  await page.keyboard.press('Enter')
  await expect(page.getByTestId('commit-file').first()).toBeFocused()
  // Keys that come before the closed menu gives focus back (it does so a task after it goes):
  // Escape, then Enter on the list in one go, still end on the first file.
  await page.locator('[data-testid="history-list"] [data-row-scroller]').focus()
  await page.keyboard.press('Shift+F10')
  const cherryPick = page.getByRole('menuitem', { name: 'Cherry-pick onto this branch' })
  await expect(cherryPick).toBeFocused()
  await escapeThenEnter(page, '[data-testid="history-list"] [data-row-scroller]')
  await expect(cherryPick).toHaveCount(0)
  await expect(page.getByTestId('commit-file').first()).toBeFocused()
})

test('with the keyboard alone: add a repository, stage one line of a diff, commit, open the oldest commit and its first file', async ({ openMain, newRepo }) => {
  test.setTimeout(240_000)
  const repo = newRepo()
  longHistory(repo, 3000)
  repo.write('lines.txt', numbered())
  repo.commitAll('Lines')
  repo.write('lines.txt', numbered({ 2: 'two', 8: 'eight' }))

  const page = await openMain([])
  const pointerEvents = await countPointerEvents(page)
  // add the repository
  await page.keyboard.press('Control+O')
  const dialog = page.getByRole('dialog', { name: 'Add a Repository' })
  await expect(dialog).toBeVisible()
  await tabTo(page, '[aria-label="Folder"]')
  await page.keyboard.type(repo.dir)
  await page.keyboard.press('Enter')
  await expect(page.locator('[data-branch]')).toHaveText('main', { timeout: 15000 })

  // the changed file: untick it, open its diff, pick its first changed line and stage it
  await expect(page.getByRole('checkbox', { name: 'Stage lines.txt' })).toBeChecked({ timeout: 15000 })
  await tabTo(page, '[data-file-rows]')
  await page.keyboard.press('ArrowDown')
  await expect.poll(() => focusedPath(page)).toBe('lines.txt')
  await page.keyboard.press(' ')
  await expect(page.getByRole('checkbox', { name: 'Stage lines.txt' })).not.toBeChecked()
  await expect.poll(() => repo.git('diff', '--cached', '--name-only').trim()).toBe('')
  await page.keyboard.press('Enter')
  await expect.poll(() => page.evaluate(() => document.activeElement?.closest('[data-detail]') !== null)).toBe(true)
  // the first row, then the second (line 2, changed); Space picks it, Enter stages it
  await page.keyboard.press('ArrowDown')
  await page.keyboard.press('ArrowDown')
  await page.keyboard.press(' ')
  await page.keyboard.press('Enter')
  await expect.poll(() => repo.git('diff', '--cached', '--unified=0').match(/^\+[^+].*$/gm)?.join() ?? '').toBe('+two')

  // commit it without pushing
  await tabTo(page, '[placeholder="Summary"]')
  await page.keyboard.type('One line')
  await page.keyboard.press('Control+Enter')
  await expect.poll(() => repo.git('log', '-1', '--format=%s').trim()).toBe('One line')
  expect(repo.git('show', '--format=', '--unified=0', 'HEAD').match(/^\+[^+].*$/gm)).toEqual(['+two'])

  // the oldest commit of the history, and its first file's diff
  await page.keyboard.press('Alt+4')
  await tabTo(page, '[data-testid="history-list"] [data-row-scroller]')
  await page.keyboard.press('End')
  const selected = page.locator('[data-testid="history-row"][aria-current="true"]')
  await expect(selected).toContainText('Commit 1', { timeout: 120_000 })
  await expect(page.getByTestId('commit-file-count')).toHaveText('1 file')
  await page.keyboard.press('Enter')
  await expect(page.getByTestId('commit-file').first()).toBeFocused()
  await page.keyboard.press('Enter')
  await expect(page.locator('.code-line[data-kind="added"]').first()).toBeVisible({ timeout: 15000 })

  expect(await pointerEvents(), 'pointer events').toBe(0)
})

// The window's one hint: focus the keyboard moves onto a hinted button opens its hint, which
// describes the button; another hint takes its place; Escape closes the hint before the dialog
// beneath it, and the focus a closing dialog gives back opens none.
test('a hint opens on the keyboard\'s focus, one at a time, and Escape closes it before the dialog beneath', async ({ openMain, newRepo, needs }) => {
  needs('remotes')
  const repo = newRepo()
  repo.write('a.txt', 'a\n')
  repo.commitAll('first')
  repo.git('remote', 'add', 'origin', 'https://example.com/x.git')
  const page = await openMain([repo.dir])
  await expect(page.locator('[data-branch]')).toHaveText('main', { timeout: 15000 })
  const hint = page.locator('[data-hint]')
  const toggle = page.getByRole('button', { name: 'Toggle sidebar' })
  const title = page.locator('[data-repository-title]')
  const settled = () => page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))))

  // focus given by the page opens nothing; Tab onto the next hinted button does
  await toggle.focus()
  await settled()
  await expect(hint).toHaveCount(0)
  await page.keyboard.press('Tab')
  await expect(title).toBeFocused()
  await expect(hint).toContainText('Switch branch')
  const described = await page.getByRole('tooltip').getAttribute('id')
  await expect(title).toHaveAttribute('aria-describedby', described!)

  // the pointer resting on another hinted button: its hint replaces the first
  await toggle.hover()
  await expect(hint).toContainText('Toggle sidebar')
  await expect(hint).toHaveCount(1)
  await expect(title).not.toHaveAttribute('aria-describedby')
  await page.mouse.move(600, 500)
  await expect(hint).toHaveCount(0)
  await page.keyboard.press('Shift+Tab')
  await expect(toggle).toBeFocused()
  await expect(hint).toContainText('Toggle sidebar')

  // in a dialog: Escape closes the hint first, the dialog second
  await page.keyboard.press('Alt+Control+r')
  const dialog = page.getByRole('dialog', { name: 'Remotes' })
  await expect(dialog).toBeVisible()
  await expect(hint).toHaveCount(0)
  await tabTo(page, '[aria-label="Remove origin"]')
  await expect(hint).toContainText('Remove this remote')
  await page.keyboard.press('Escape')
  await expect(hint).toHaveCount(0)
  await expect(dialog).toBeVisible()
  await page.keyboard.press('Escape')
  await expect(dialog).toHaveCount(0)
  await expect(toggle, 'the dialog gave focus back').toBeFocused()
  await settled()
  await expect(hint, 'focus given back opens no hint').toHaveCount(0)
})
