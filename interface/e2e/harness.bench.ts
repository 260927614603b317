// The benchmarks' own harness, kept honest in every engine it runs in: keys reach the page's
// fields and the window's shortcuts (in the desktop window, Control+T is the menu bar's
// accelerator, which only keys through the X server reach), and a row's figure reaches the
// run's table. It times nothing that matters; with VELMOR_BENCH_HARNESS_ROW set it reports the
// small Tags dialog's opening as a row, for the harness's own test to find in the table.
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
    reportGoal({ row: 'the harness: Tags dialog of 3 tags from its shortcut', took: opened.firstRowsAt! - at, ms: 1000, longest: opened.longest })
  }
})
