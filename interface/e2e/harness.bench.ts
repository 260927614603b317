// The benchmarks' own harness, kept honest in every engine it runs in: keys reach the page's
// fields and the window's shortcuts (in the desktop window, Control+T is the menu bar's
// accelerator, which only keys through the X server reach), the page's console messages reach
// the benchmark (in the desktop window, read back from the program's output), and a row's
// figure reaches the run's table. It times nothing that matters; with VELMOR_BENCH_HARNESS_ROW
// set it reports the small Tags dialog's opening as a row, for the harness's own test to find
// in the table, compared between the engines from the page's start.
import { expect, test } from './fixtures'
import { firstRows, instrument, nextAnswer, reportGoal, timings } from './answerTiming'

test('the harness: keys reach the fields and the window\'s shortcuts', async ({ openMain, newRepo }) => {
  const repo = newRepo()
  repo.write('README.md', 'tags\n')
  repo.commitAll('first')
  repo.gitWithInput(['v1', 'v2', 'v3'].map((tag) => `create refs/tags/${tag} HEAD\n`).join(''), 'update-ref', '--stdin')
  repo.write('README.md', 'tags, changed\n')

  const page = await openMain([repo.dir])
  await instrument(page, 'tags', '[data-testid="tag-row"]')
  await page.reload()
  await page.locator('[data-changed-file][data-path="README.md"]').waitFor({ timeout: 60_000 })

  const dialog = page.getByRole('dialog', { name: 'Tags' })
  await nextAnswer(page)
  const at = await page.evaluate(() => performance.now())
  await page.keyboard.press('Control+t')
  await firstRows(page)
  const opened = await timings(page)
  await expect(dialog.getByTestId('tag-row').first()).toContainText('v3')
  await page.keyboard.press('Escape')
  await dialog.waitFor({ state: 'detached' })

  const summary = page.getByLabel('Summary')
  await summary.click()
  await page.keyboard.type('Second commit')
  await summary.press('Home')
  await page.keyboard.type('A ')
  await expect(summary).toHaveValue('A Second commit')

  if (process.env.VELMOR_BENCH_HARNESS_ROW) {
    reportGoal({
      row: 'the harness: Tags dialog of 3 tags from its shortcut', took: opened.firstRowsAt! - at, ms: 1000, longest: opened.longest,
      compared: { took: opened.firstRowsAt!, from: "the page's start" },
    })
  }
})

test('the harness: a press reaches its element when the element moves before the press', async ({ openMain, newRepo }) => {
  const repo = newRepo()
  repo.write('README.md', 'press\n')
  repo.commitAll('first')
  const page = await openMain([repo.dir])
  await page.getByLabel('Summary').waitFor({ timeout: 60_000 })
  await page.evaluate(() => {
    const w = window as unknown as { pressed: string[] }
    w.pressed = []
    // a row below the fold of a small scroller: pressing the target scrolls it into view, and
    // the scroll makes the target and a decoy trade places, as a tab strip shifts under a press.
    // The pointer's move to the target, which comes before the press, trades them as well: the
    // scroll event waits for the next frame, which can fall between the press's down and up,
    // and a press moved away under it is one no harness can make again.
    const scroller = document.createElement('div')
    scroller.style.cssText = 'position: fixed; left: 100px; top: 100px; width: 300px; height: 60px; overflow: auto; z-index: 99999; background: white'
    const row = document.createElement('div')
    row.style.cssText = 'display: flex; margin-top: 400px; margin-bottom: 400px'
    const button = (name: string) => {
      const b = document.createElement('button')
      b.textContent = name
      b.style.cssText = 'width: 120px; height: 40px'
      b.addEventListener('click', () => w.pressed.push(name))
      return b
    }
    const target = button('the target')
    row.append(target, button('the decoy'))
    scroller.append(row)
    document.body.append(scroller)
    let moved = false
    const move = () => {
      if (moved) return
      moved = true
      row.append(target)
    }
    scroller.addEventListener('scroll', move)
    scroller.addEventListener('pointermove', move, true)
  })
  await page.getByRole('button', { name: 'the target' }).click()
  await expect.poll(() => page.evaluate(() => (window as unknown as { pressed: string[] }).pressed)).toEqual(['the target'])
  // they did trade places, so the press was made where the target went
  expect(await page.evaluate(() => Array.from(document.querySelectorAll('button'), (b) => b.textContent).filter((t) => t?.startsWith('the '))))
    .toEqual(['the decoy', 'the target'])
})

test('the harness: the page\'s console messages reach the benchmark, from its first script and from the page', async ({ context, open }) => {
  const first = await open('index.html')
  const address = first.url()
  await first.close()
  const page = await context.newPage()
  // a script of the page's own, as the benchmarks' first scripts are: WebKit writes its place first
  await page.addInitScript(() => console.debug('velmor: the first script ran'))
  const early = page.waitForEvent('console', { predicate: (message) => message.text() === 'velmor: the first script ran', timeout: 60_000 })
  await page.goto(address)
  await early
  const later = page.waitForEvent('console', { predicate: (message) => message.text() === 'velmor: the page ran', timeout: 60_000 })
  await page.evaluate(() => console.info('velmor: the page ran'))
  await later
  await page.close()
})
