// The window does not move under the pointer as it settles: what a load draws first (the tab
// strip, the title, the sidebar, the Changes columns) stays where it is when the answers that
// fill it in (the snapshot's branch and counts, the sync state, the forge) arrive. The answers
// are held back by the test and let through at once, so nothing here waits for time.
import type { Page } from '@playwright/test'
import { expect, test } from './fixtures'

// Everything a load asks that fills in the header or the Changes tab after the first draw.
const LATE = new Set([
  'repository_snapshot', 'sync_state', 'worktrees', 'worktree_changes', 'forge_tools',
  'forge_for_repository', 'open_changes', 'pending_work',
])

/** Where what a user aims at starts (left edges, and the tops of what sits in a column), keyed by what it is. */
function positions(page: Page): Promise<Record<string, number>> {
  return page.evaluate(() => {
    const at: Record<string, number> = {}
    const left = (key: string, e: Element | null) => { if (e) at[key] = Math.round(e.getBoundingClientRect().left) }
    for (const tab of document.querySelectorAll('[role="tab"][data-tab]')) left(`tab ${(tab as HTMLElement).dataset.tab}`, tab)
    left('title', document.querySelector('[data-repository-title]'))
    left('header', document.querySelector('header'))
    left('file list', document.querySelector('[data-tour="changes"]'))
    left('commit box', document.querySelector('[data-commit-box]'))
    const top = (key: string, e: Element | null) => { if (e) at[key] = Math.round(e.getBoundingClientRect().top) }
    top('commit box top', document.querySelector('[data-commit-box]'))
    top('summary top', document.querySelector('[aria-label="Summary"]'))
    top('sidebar row top', document.querySelector('[data-repository-row]'))
    left('sidebar row', document.querySelector('[data-repository-row]'))
    return at
  })
}

const widths = [1280, 1100, 1440]

for (const width of widths) {
  test(`at ${width} px a reload draws the tab strip where the late answers leave it`, async ({ openMain, newRepo, context }) => {
    const repo = newRepo()
    repo.write('a.txt', 'one\n')
    repo.commitAll('first')
    repo.git('branch', 'side')
    repo.write('a.txt', 'set aside\n')
    repo.git('stash', 'push', '-q', '-m', 'aside')
    repo.write('a.txt', 'two\n')
    const page = await openMain([repo.dir])
    await page.setViewportSize({ width, height: 800 })
    const tab = (name: string) => page.locator(`[role="tab"][data-tab="${name}"]`)
    const settled = async () => {
      await expect(page.locator('[data-branch]')).toHaveText('main', { timeout: 15_000 })
      await expect(tab('stashes')).toHaveText(/Stashes\s*1/)
      await expect(tab('branches')).toHaveText(/Branches\s*2/)
      await expect(page.locator('header [data-push]')).toBeVisible()
    }
    await settled()

    let release: () => void = () => {}
    const held = new Promise<void>((resolve) => { release = resolve })
    const asked = new Set<string>()
    await context.route('**/__velmor/invoke', async (route) => {
      const cmd = (route.request().postDataJSON() as { cmd?: string }).cmd ?? ''
      if (LATE.has(cmd)) {
        asked.add(cmd)
        await held
      }
      return route.continue()
    })
    await page.reload()
    await expect(tab('stashes')).toBeVisible()
    await expect.poll(() => asked.has('repository_snapshot')).toBe(true)
    await expect(page.locator('[data-branch]', { hasText: 'main' })).toHaveCount(0)
    const first = await positions(page)
    release()
    await settled()
    // the late answers may still be drawing: the frames after them count too
    await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))))
    expect(await positions(page)).toEqual(first)
  })
}
