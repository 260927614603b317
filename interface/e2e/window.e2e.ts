// The main window against real repositories: adding them (by folder, clone and creation), the
// sidebar's marks, switching, the refresh after changes on disk, pull and push, the keyboard
// shortcuts of a window without a menu bar, the command palette, and what the header and the
// Changes tab show at the window's widths.
import fs from 'node:fs'
import os from 'node:os'
import path from 'node:path'
import { execFileSync } from 'node:child_process'
import type { Page } from '@playwright/test'
import { expect, palette, test, toastShown, type Repo } from './fixtures'

/** The folder the native folder picker answers next (the browser has none of its own). */
async function pickFolders(page: Page, next: () => string | null): Promise<void> {
  await page.route('**/__velmor/invoke', async (route) => {
    const body = route.request().postDataJSON() as { cmd?: string }
    if (body.cmd === 'plugin:dialog|open') return route.fulfill({ json: { ok: true, value: next() } })
    return route.continue()
  })
}

async function runFromPalette(page: Page, query: string, label: RegExp): Promise<void> {
  const box = await palette(page)
  await box.fill(query)
  await page.getByRole('option', { name: label }).first().click()
  await box.waitFor({ state: 'detached' })
}

const nameOf = (dir: string) => path.basename(dir)
const sidebarRow = (page: Page, dir: string) => page.locator('[data-repository-row]', { hasText: nameOf(dir) })

/** A bare repository holding `main` with one commit, and a clone of it. */
function withRemote(newRepo: () => Repo): { remote: string; clone: Repo } {
  const seed = newRepo()
  seed.write('README.md', 'hello\n')
  seed.commitAll('first')
  const remote = fs.mkdtempSync(path.join(os.tmpdir(), 'velmor-e2e-remote-'))
  seed.git('clone', '-q', '--bare', seed.dir, path.join(remote, 'origin.git'))
  const clone = newRepo()
  clone.git('remote', 'add', 'origin', path.join(remote, 'origin.git'))
  clone.git('fetch', '-q', 'origin')
  clone.git('reset', '-q', '--hard', 'origin/main')
  clone.git('branch', '-q', '--set-upstream-to=origin/main', 'main')
  return { remote: path.join(remote, 'origin.git'), clone }
}

test('adds a repository by its folder, every repository below a folder, and marks uncommitted work', async ({ openMain, newRepo }) => {
  const repo = newRepo()
  repo.write('a.txt', 'one\n')
  repo.commitAll('first')
  repo.write('a.txt', 'two\n')
  repo.write('new.txt', 'new\n')
  const parent = fs.mkdtempSync(path.join(os.tmpdir(), 'velmor-e2e-many-'))
  for (const name of ['left', 'right']) execFileSync('git', ['init', '-q', path.join(parent, name)])

  const page = await openMain([])
  let answer: string | null = repo.dir
  await pickFolders(page, () => answer)
  await page.getByRole('button', { name: /Open a repository/ }).click()
  const dialog = page.getByRole('dialog', { name: 'Add a Repository' })
  await dialog.getByRole('button', { name: 'Choose…' }).click()
  await expect(dialog.getByLabel('Folder')).toHaveValue(repo.dir)
  await dialog.getByRole('button', { name: 'Add', exact: true }).click()
  await toastShown(page, `Added ${repo.dir}`)
  await expect(page.locator('[data-repository-title]').first()).toContainText(nameOf(repo.dir))
  await expect(page.getByRole('img', { name: `${nameOf(repo.dir)} has 2 uncommitted files` })).toBeVisible({ timeout: 15000 })

  answer = parent
  await page.getByRole('button', { name: 'Add Repository' }).last().click()
  await dialog.getByRole('button', { name: 'Choose…' }).click()
  await expect(dialog).toContainText('That folder is not a repository, but it holds 2 of them.')
  await dialog.getByRole('button', { name: 'Add', exact: true }).click()
  await toastShown(page, 'Added 2 repositories')
  await expect(page.locator('[data-repository-row]')).toHaveCount(3)
  fs.rmSync(parent, { recursive: true, force: true })
})

test('a typed or pasted folder is looked inside as a chosen one is', async ({ openMain, newRepo, context }) => {
  const repo = newRepo()
  repo.write('a.txt', 'one\n')
  repo.commitAll('first')
  const parent = fs.mkdtempSync(path.join(os.tmpdir(), 'velmor-e2e-many-'))
  for (const name of ['left', 'right']) execFileSync('git', ['init', '-q', path.join(parent, name)])
  const empty = fs.mkdtempSync(path.join(os.tmpdir(), 'velmor-e2e-empty-'))

  const page = await openMain([])
  await page.getByRole('button', { name: /Open a repository/ }).click()
  const dialog = page.getByRole('dialog', { name: 'Add a Repository' })
  const field = dialog.getByLabel('Folder')
  const add = dialog.getByRole('button', { name: 'Add', exact: true })

  // typed, then left: looked inside, and nothing to add
  await field.fill(empty)
  await field.press('Tab')
  await expect(dialog).toContainText('Nothing in that folder is a repository, or in the three levels below it.')
  await expect(add).toBeDisabled()

  // pasted: looked inside at once
  await context.grantPermissions(['clipboard-read', 'clipboard-write'])
  await page.evaluate((text) => navigator.clipboard.writeText(text), parent)
  await field.fill('')
  await field.press('ControlOrMeta+V')
  await expect(dialog).toContainText('That folder is not a repository, but it holds 2 of them.')

  // typed, then Enter: the one repository there is added
  await field.fill(repo.dir)
  await field.press('Enter')
  await toastShown(page, `Added ${repo.dir}`)
  await expect(page.locator('[data-repository-row]')).toHaveCount(1)
  fs.rmSync(parent, { recursive: true, force: true })
  fs.rmSync(empty, { recursive: true, force: true })
})

test('clones a local bare repository and creates a new one with its own trunk', async ({ openMain, newRepo }) => {
  const { remote } = withRemote(newRepo)
  const destination = fs.realpathSync(fs.mkdtempSync(path.join(os.tmpdir(), 'velmor-e2e-dest-')))
  const page = await openMain([])
  await pickFolders(page, () => destination)

  await page.getByRole('button', { name: /Clone a repository/ }).click()
  const dialog = page.getByRole('dialog', { name: 'Add a Repository' })
  await dialog.getByPlaceholder(/git@/).fill(remote)
  await expect(dialog.getByPlaceholder('origin')).toBeVisible()
  await dialog.getByRole('button', { name: 'Choose…' }).click()
  await expect(dialog).toContainText(`Goes to ${destination}/origin`)
  await dialog.getByRole('button', { name: 'Clone', exact: true }).click()
  await toastShown(page, `Cloned ${destination}/origin`, 20000)
  expect(fs.existsSync(path.join(destination, 'origin', 'README.md')), 'the clone has the file').toBe(true)
  await expect(page.locator('[data-repository-title]')).toContainText('origin')
  await expect(page.locator('[data-branch]')).toHaveText('main', { timeout: 15000 })

  await page.keyboard.press('Escape')
  await runFromPalette(page, 'create new', /Create New/)
  await dialog.getByRole('tab', { name: 'Create' }).waitFor()
  await dialog.getByRole('button', { name: 'Choose…' }).click()
  await dialog.getByPlaceholder('Folder name').fill('fresh')
  await dialog.getByRole('textbox').last().fill('trunk')
  await dialog.getByRole('button', { name: 'Create', exact: true }).click()
  await toastShown(page, `Created ${destination}/fresh`, 20000)
  expect(execFileSync('git', ['symbolic-ref', '--short', 'HEAD'], { cwd: path.join(destination, 'fresh') }).toString().trim()).toBe('trunk')
  await expect(page.locator('[data-repository-row]')).toHaveCount(2)
  fs.rmSync(destination, { recursive: true, force: true })
})

test('switches repositories from the sidebar, and a change on disk refreshes the window', async ({ openMain, newRepo }) => {
  const first = newRepo()
  first.write('f.txt', 'x\n')
  first.commitAll('first')
  const second = newRepo()
  second.write('g.txt', 'y\n')
  second.commitAll('first')
  const page = await openMain([first.dir, second.dir])
  await expect(page.locator('[data-repository-title]')).toContainText(nameOf(first.dir))
  await sidebarRow(page, second.dir).click()
  await expect(page.locator('[data-repository-title]')).toContainText(nameOf(second.dir))
  await expect(page.locator('[data-branch]')).toHaveText('main')

  // Nothing is clicked: the watcher's repository-changed event brings the new state in.
  second.git('checkout', '-q', '-b', 'topic')
  await expect(page.locator('[data-branch]')).toHaveText('topic', { timeout: 15000 })
  second.write('dir/new.txt', 'new\n')
  await expect(page.locator('[data-changed-file][data-path="dir/new.txt"]')).toBeVisible({ timeout: 15000 })
  await expect(page.getByRole('tab', { name: /Changes/ })).toContainText('1')
  // the new file was staged as soon as the window saw it
  await expect.poll(() => second.git('diff', '--cached', '--name-only').trim(), { timeout: 10000 }).toBe('dir/new.txt')

  // A change in a repository that is not shown only recounts the sidebar.
  first.write('f.txt', 'changed\n')
  await expect(page.getByRole('img', { name: `${nameOf(first.dir)} has 1 uncommitted files` })).toBeVisible({ timeout: 15000 })
})

test('pushes and pulls with the busy label, and a failing pull shows its error', async ({ openMain, newRepo, needs }) => {
  needs('push', 'pull', 'fetch', 'sync_state')
  const { remote, clone } = withRemote(newRepo)
  clone.write('local.txt', 'mine\n')
  clone.commitAll('local work')
  const page = await openMain([clone.dir])
  // hold the push a moment, so the busy label can be seen
  await page.route('**/__velmor/invoke', async (route) => {
    const body = route.request().postDataJSON() as { cmd?: string }
    if (body.cmd === 'push') await new Promise((resolve) => setTimeout(resolve, 800))
    return route.continue()
  })
  const push = page.getByRole('button', { name: 'Push', exact: true })
  await expect(push).toBeEnabled({ timeout: 15000 })
  await expect(push).toHaveText('1')
  await push.click()
  await expect(page.locator('[data-busy]')).toHaveText('Push')
  await expect(page.getByRole('button', { name: 'Pull', exact: true })).toBeDisabled()
  await toastShown(page, 'Pushed', 20000)
  await expect(page.locator('[data-busy]')).toHaveCount(0)
  // the refresh after the push takes the count off the button and so moves the header: a
  // press made as it lands may go down on one button and up on another
  await expect(push).toBeDisabled({ timeout: 15000 })
  expect(execFileSync('git', ['log', '-1', '--format=%s', 'main'], { cwd: remote }).toString().trim()).toBe('local work')

  // Someone else pushes; a fetch shows it and the pull takes it in.
  const other = newRepo()
  other.git('remote', 'add', 'origin', remote)
  other.git('fetch', '-q', 'origin')
  other.git('reset', '-q', '--hard', 'origin/main')
  other.write('theirs.txt', 'theirs\n')
  other.commitAll('their work')
  other.git('push', '-q', 'origin', 'HEAD:main')
  await page.getByRole('button', { name: 'Fetch and prune remote-tracking branches' }).click()
  await toastShown(page, 'Fetch finished', 20000)
  const pull = page.getByRole('button', { name: 'Pull', exact: true })
  await expect(pull).toHaveText('1', { timeout: 15000 })
  await pull.click()
  await toastShown(page, 'Pull finished', 20000)
  expect(clone.exists('theirs.txt'), 'the pulled file').toBe(true)

  // A branch with no upstream cannot be pulled: the action says why, as an error.
  clone.git('checkout', '-q', '-b', 'alone')
  await expect(page.locator('[data-branch]')).toHaveText('alone', { timeout: 15000 })
  await runFromPalette(page, 'pull', /^Pull Ctrl/)
  const error = page.locator('[data-sonner-toast][data-type="error"]')
  await expect(error).toBeVisible({ timeout: 20000 })
  await expect(error).toContainText(/tracking|upstream|pull/i)
})

test('without a menu bar the window runs the shortcuts, and the palette runs the menu actions', async ({ openMain, newRepo }) => {
  const repo = newRepo()
  repo.write('a.txt', 'a\n')
  repo.commitAll('first')
  const page = await openMain([repo.dir])
  await expect(page.locator('[data-branch]')).toHaveText('main', { timeout: 15000 })

  const box = await palette(page)
  await page.getByRole('tab', { name: 'Actions' }).click()
  await box.focus()
  for (const label of ['Open Folder…', 'Prune Branches…', 'Toggle Sidebar', 'Push']) {
    await expect(page.getByRole('option', { name: new RegExp(label.replace('…', '')) }).first()).toBeVisible()
  }
  await expect(page.getByRole('option', { name: /Reload|Command Palette/ })).toHaveCount(0)
  await box.fill('hide show repositories')
  await box.press('Enter')
  await expect(page.getByRole('navigation', { name: 'Repositories' })).toHaveCount(0)

  await page.keyboard.press('Control+2')
  await expect(page.getByRole('tab', { name: /Branches/ })).toHaveAttribute('aria-selected', 'true')
  await page.keyboard.press('Control+1')
  await expect(page.getByRole('tab', { name: /Changes/ })).toHaveAttribute('aria-selected', 'true')
  await page.keyboard.press('Control+e')
  await expect(page.getByRole('navigation', { name: 'Repositories' })).toBeVisible()
})

test('a narrow header folds its actions into "More", and a narrower one its tabs', async ({ openMain, newRepo }) => {
  const repo = newRepo()
  repo.write('a.txt', 'a\n')
  repo.commitAll('first')
  const page = await openMain([repo.dir])
  await expect(page.locator('[data-branch]')).toHaveText('main', { timeout: 15000 })
  await expect(page.getByRole('button', { name: 'More' })).toHaveCount(0)
  const header = () => page.locator('header').evaluate((el) => el.getBoundingClientRect().width)
  // with every action shown the title is squeezed: the name and the branch give way, within it
  const inTitle = await page.locator('[data-repository-title]').evaluate((title) => {
    const box = title.getBoundingClientRect()
    const name = title.querySelector('[data-repository-name]')!.getBoundingClientRect()
    const arrow = title.querySelector('svg')!.getBoundingClientRect()
    return name.left >= box.left && arrow.right <= box.right
  })
  expect(inTitle, 'the name and its arrow inside the title').toBe(true)
  // squeezed, the branch still shows its first letters: cut to nothing, nothing says where you are
  await expect(page.locator('[data-branch]')).toBeVisible()
  expect(await page.locator('[data-branch]').evaluate((el) => el.getBoundingClientRect().width)).toBeGreaterThan(10)

  await page.setViewportSize({ width: 1150, height: 800 })
  await expect.poll(header).toBeLessThan(1040)
  await expect(page.getByRole('button', { name: 'More' })).toBeVisible()
  await expect(page.getByRole('button', { name: 'Refresh' })).toHaveCount(0)
  await expect(page.getByRole('tablist', { name: 'Tabs' })).toBeVisible()
  await page.getByRole('button', { name: 'More' }).click()
  await expect(page.getByRole('menuitem', { name: /Prune branches/ })).toBeVisible()
  await page.keyboard.press('Escape')

  await page.setViewportSize({ width: 950, height: 800 })
  await expect.poll(header).toBeLessThan(860)
  await page.getByRole('button', { name: 'Changes — change view' }).click()
  await page.getByRole('menuitemradio', { name: /Branches/ }).click()
  await expect(page.getByRole('button', { name: 'Branches — change view' })).toBeVisible()
})

// The header fills in once the repository is read (the branch name, the counts), which moves
// the tabs along. A tab pressed before that and released after it is still the tab chosen.
// The header is given room to spare and a long branch name, so the tabs surely move past the
// pointer: at 1280 px the Push button that comes with the answers can take all the room there
// was and squeeze the title instead, moving the tabs the other way by a few pixels.
test('a tab pressed while the header fills in is the tab chosen', async ({ context, openMain, newRepo }) => {
  const repo = newRepo()
  repo.write('a.txt', 'a\n')
  repo.commitAll('first')
  repo.git('checkout', '-q', '-b', 'a-branch-name-that-moves-the-tabs')
  let release = () => {}
  const read = new Promise<void>((resolve) => { release = resolve })
  await context.route('**/__velmor/invoke', async (route) => {
    const body = route.request().postDataJSON() as { cmd?: string }
    if (body.cmd === 'repository_snapshot') await read
    return route.continue()
  })
  const page = await openMain([repo.dir])
  await page.setViewportSize({ width: 1600, height: 800 })
  const tab = page.locator('[data-tab="stashes"]')
  const before = (await tab.boundingBox())!
  const x = before.x + before.width / 2
  await page.mouse.move(x, before.y + before.height / 2)
  await page.mouse.down()
  release()
  await expect(page.locator('[data-branch]')).toHaveText('a-branch-name-that-moves-the-tabs', { timeout: 15000 })
  // the branch is drawn before the counts beside it, so the tab may still be on its way
  await expect.poll(async () => (await tab.boundingBox())!.x, { timeout: 15000 }).toBeGreaterThan(x)
  await page.mouse.up()
  await expect(tab).toHaveAttribute('aria-selected', 'true')
})

// The screens a window does not start on are loaded when first shown: a window reopened on one
// of them shows it at start, and the others come when their tabs are chosen.
test('a window reopened on another tab starts on it, and each other tab shows its screen when chosen', async ({ context, openMain, newRepo }) => {
  const repo = newRepo()
  repo.write('a.txt', 'a\n')
  repo.commitAll('first')
  repo.git('branch', 'topic')
  await context.addInitScript(() => {
    // (a new page's blank first document has no storage)
    if (location.protocol === 'about:' || sessionStorage.getItem('tab-seeded')) return
    sessionStorage.setItem('tab-seeded', 'yes')
    localStorage.setItem('kelvrin.tab', 'stashes')
  })
  const page = await openMain([repo.dir])
  await expect(page.getByTestId('stashes-pane').getByText('Nothing stashed')).toBeVisible({ timeout: 15000 })
  await expect(page.locator('[data-repository-row]')).toHaveCount(1)
  await expect(page.locator('[data-branch]')).toHaveText('main')

  await page.getByRole('tab', { name: /Branches/ }).click()
  await expect(page.getByTestId('branch-row-topic')).toBeVisible({ timeout: 15000 })
  await page.getByRole('tab', { name: /Worktrees/ }).click()
  await expect(page.getByTestId('worktrees-pane')).toBeVisible({ timeout: 15000 })
  await page.getByRole('tab', { name: /Changes/ }).click()
  await expect(page.getByText('No local changes')).toBeVisible({ timeout: 15000 })
  // a reload starts on the tab last chosen
  await page.getByRole('tab', { name: /Branches/ }).click()
  await page.reload()
  await expect(page.getByTestId('branch-row-topic')).toBeVisible({ timeout: 15000 })
})

test.describe('at the default window size', () => {
  test.use({ viewport: { width: 1440, height: 900 } })

  test('the view switch and the co-author field show whole, and the header folds at its own widths', async ({ openMain, newRepo }) => {
    const repo = newRepo()
    repo.write('a.txt', 'a\n')
    repo.commitAll('first')
    repo.write('a.txt', 'b\n')
    const page = await openMain([repo.dir])
    await expect(page.locator('[data-branch]')).toHaveText('main', { timeout: 15000 })

    // every label of the view switch fits its button
    const views = page.getByRole('radiogroup', { name: 'View' }).getByRole('radio')
    await expect(views.first()).toHaveText('Working tree')
    await expect.poll(() => views.evaluateAll((all) => all.filter((b) => b.scrollWidth > b.clientWidth).map((b) => b.textContent)))
      .toEqual([])
    // with a file picked, the co-author field keeps its two lines in the commit box
    await page.locator('[data-changed-file][data-path="a.txt"]').click()
    await page.getByRole('button', { name: 'Add a co-author' }).click()
    const coAuthors = page.getByLabel('Co-authors')
    await expect(coAuthors).toBeVisible()
    const coAuthorHeight = () => coAuthors.evaluate((el) => el.clientHeight >= el.scrollHeight && el.clientHeight > 36)
    expect(await coAuthorHeight(), 'co-author field whole').toBe(true)
    // also when the commit box is dragged down to its least height, below what its fields need: the box scrolls
    const handle = (await page.locator('[data-file-list] + [data-resize-handle]').boundingBox())!
    await page.mouse.move(handle.x + handle.width / 2, handle.y)
    await page.mouse.down()
    await page.mouse.move(handle.x + handle.width / 2, handle.y + 400, { steps: 5 })
    await page.mouse.up()
    await expect.poll(() => page.locator('[data-commit-form]').evaluate((el) => el.scrollHeight > el.clientHeight)).toBe(true)
    expect(await coAuthorHeight(), 'co-author field whole in the least commit box').toBe(true)

    // with the sidebar hidden the header spans the window: it folds at 1 040 and 860 px of its own width
    await page.getByRole('button', { name: 'Toggle sidebar' }).click()
    const header = () => page.locator('header').evaluate((el) => el.getBoundingClientRect().width)
    await expect.poll(header).toBeGreaterThan(1400)
    const beside = 1440 - await header()
    for (const [width, actionsFolded, tabsFolded] of [[1044, false, false], [1036, true, false], [864, true, false], [856, true, true]] as const) {
      await page.setViewportSize({ width: width + beside, height: 900 })
      await expect.poll(header).toBe(width)
      await expect(page.getByRole('button', { name: 'More' }), `actions at ${width} px`).toHaveCount(actionsFolded ? 1 : 0)
      await expect(page.getByRole('tablist', { name: 'Tabs' }), `tabs at ${width} px`).toHaveCount(tabsFolded ? 0 : 1)
    }
  })
})
