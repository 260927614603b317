// The History and Unpushed views of the Changes tab against real repositories: paging to the end
// of a long history with only the rows in view, a commit's detail and one of its files' diffs,
// blame beside the code, the palette's searches of the files and of the history, and the
// reflog's lost marks.
import path from 'node:path'
import type { Page } from '@playwright/test'
import { wideCommit, widePath } from './bigRepos'
import { expect, palette, test, type Repo } from './fixtures'
import { longNamed, sizes } from './longNames'

// A history of 3 000 commits made in one fast-import run: each appends to log.txt, and every
// hundredth also changes a line of src/app.ts.
function longHistory(repo: Repo): void {
  const app: string[] = Array.from({ length: 40 }, (_, i) => `export const value${i + 1} = ${i + 1}`)
  let log = ''
  const stream: string[] = []
  for (let n = 1; n <= 3000; n++) {
    log += `entry ${n}\n`
    const files = [`M 100644 inline log.txt\ndata ${Buffer.byteLength(log)}\n${log}\n`]
    if (n % 100 === 0) {
      app[(n / 100) % 40] = `export const value${(n / 100) % 40 + 1} = ${n} // needle ${n}`
      const text = app.join('\n') + '\n'
      files.push(`M 100644 inline src/app.ts\ndata ${Buffer.byteLength(text)}\n${text}\n`)
    }
    const message = `Commit ${n}\n\nWhy commit ${n} was made.\n`
    const when = `${1700000000 + n * 60} +0000`
    stream.push(`commit refs/heads/main\nauthor Ada Lovelace <ada@example.com> ${when}\n` +
      `committer Ada Lovelace <ada@example.com> ${when}\ndata ${Buffer.byteLength(message)}\n${message}${files.join('')}`)
  }
  repo.gitWithInput(stream.join(''), 'fast-import', '--quiet')
  repo.git('reset', '-q', '--hard', 'main')
}

async function showView(page: Page, name: 'History' | 'Unpushed'): Promise<void> {
  await page.getByRole('radiogroup', { name: 'View' }).getByRole('radio', { name }).click()
}

const subjectOf = (row: ReturnType<Page['locator']>) => row.locator('span.truncate').first()

test('pages to the end of a long history, opens a commit and a diff, blames the file, and finds by search', async ({ openMain, newRepo, needs }) => {
  needs('commit_history', 'changed_files_in_commit', 'commit_file_diff', 'blame', 'search_files', 'search_history')
  // sixty pages, each a backend call: a loaded machine needs minutes
  test.setTimeout(300_000)
  const repo = newRepo()
  longHistory(repo)
  const page = await openMain([repo.dir])
  await showView(page, 'History')

  const rows = page.getByTestId('history-row')
  await expect(subjectOf(rows.first())).toHaveText('Commit 3000', { timeout: 15000 })

  // Scrolling near the end loads the next page, until the root commit is in view.
  const list = page.locator('[data-testid="history-list"] [data-row-scroller]')
  const until = Date.now() + 200_000
  while (Date.now() < until && (await subjectOf(rows.last()).textContent()) !== 'Commit 1') {
    await list.evaluate((el) => { el.scrollTop = el.scrollHeight })
    await page.waitForTimeout(50)
  }
  await expect(subjectOf(rows.last())).toHaveText('Commit 1')
  expect(await rows.count(), 'only the rows in view exist').toBeLessThan(150)

  // The newest commit: its message, its two files, and the changed line of one of them.
  await list.evaluate((el) => { el.scrollTop = 0 })
  await rows.filter({ hasText: 'Commit 3000' }).click()
  const detail = page.getByTestId('commit-detail')
  await expect(detail.getByTestId('commit-subject')).toHaveText('Commit 3000')
  await expect(detail.getByTestId('commit-body')).toHaveText('Why commit 3000 was made.')
  await expect(detail.getByTestId('commit-file-count')).toHaveText('2 files')
  await detail.getByTestId('commit-file').filter({ hasText: 'src/app.ts' }).click()
  const changed = page.locator('.code-line[data-kind="changed"]')
  await expect(changed.filter({ hasText: 'needle 3000' }).first()).toBeVisible({ timeout: 10000 })
  await expect(changed, 'one changed row per side').toHaveCount(2)

  // Blame beside the code: the commit and its author on the first line of every run.
  const blame = page.getByRole('button', { name: 'Who last touched each line' })
  await blame.click()
  const gutters = page.getByTestId('blame-gutter')
  await expect(page.getByTestId('blame-line')).toHaveCount(40, { timeout: 10000 })
  await expect(gutters.first()).toContainText('Ada Lovelace')
  await expect(gutters.nth(1), 'a run names its commit once').toHaveText('')
  await blame.click()
  await page.getByRole('button', { name: "Back to the commit's files" }).click()
  await expect(detail).toBeVisible()

  // The palette searches the files, then the history; a commit it finds opens in the History view.
  const box = await palette(page)
  await page.getByRole('tab', { name: 'In the files' }).click()
  await box.fill('needle 2500')
  await expect(page.getByRole('option', { name: /app\.ts.*needle 2500/ })).toBeVisible({ timeout: 10000 })
  await page.getByRole('tab', { name: 'In the history' }).click()
  const found = page.getByRole('option', { name: /Commit 2500/ })
  await expect(found).toBeVisible({ timeout: 20000 })
  await found.click()
  await expect(detail.getByTestId('commit-subject')).toHaveText('Commit 2500', { timeout: 10000 })
})

test('the Unpushed view lists what a push would send, and says so when there is no upstream', async ({ openMain, newRepo, needs }) => {
  needs('commit_history')
  const repo = newRepo()
  repo.write('a.txt', 'a\n')
  repo.commitAll('pushed')
  repo.git('remote', 'add', 'origin', repo.dir)
  repo.git('update-ref', 'refs/remotes/origin/main', 'HEAD')
  repo.git('branch', '-q', '--set-upstream-to=origin/main', 'main')
  repo.write('a.txt', 'b\n')
  repo.commitAll('not pushed yet')
  const page = await openMain([repo.dir])
  await showView(page, 'Unpushed')
  const rows = page.getByTestId('history-row')
  await expect(rows).toHaveCount(1, { timeout: 15000 })
  await expect(subjectOf(rows.first())).toHaveText('not pushed yet')

  repo.git('checkout', '-q', '-b', 'alone')
  await expect(page.locator('[data-branch]')).toHaveText('alone', { timeout: 15000 })
  await expect(page.getByText('No commits here')).toBeVisible({ timeout: 15000 })
  await expect(page.getByText('@{upstream}..HEAD has no history to show.')).toBeVisible()
})

test('a commit of 20 000 files lists them with only the rows in view', async ({ openMain, newRepo, needs }) => {
  needs('commit_history', 'changed_files_in_commit', 'commit_file_diff')
  test.setTimeout(180_000)
  const repo = newRepo()
  wideCommit(repo, 20_000)
  const page = await openMain([repo.dir])
  await showView(page, 'History')
  await page.getByTestId('history-row').filter({ hasText: '20000 files' }).click()
  const detail = page.getByTestId('commit-detail')
  await expect(detail.getByTestId('commit-file-count')).toHaveText('20000 files', { timeout: 30_000 })
  const files = detail.getByTestId('commit-file')
  await expect(files.first()).toContainText(widePath(0))
  expect(await files.count(), 'only the rows in view exist').toBeLessThan(200)

  // The end of the list, and a file from it opens in its diff.
  await detail.locator('[data-commit-files]').evaluate((el) => { el.scrollTop = el.scrollHeight })
  const last = files.filter({ hasText: widePath(19_999) })
  await expect(last).toBeVisible()
  await expect(last.locator('span').first()).toHaveText('A')
  expect(await files.count(), 'only the rows in view exist').toBeLessThan(200)
  await last.click()
  await expect(page.locator('.code-line[data-kind="added"]').filter({ hasText: 'wide file' }).first()).toBeVisible({ timeout: 15_000 })
})

test('the reflog marks only what no ref reaches: an amended commit a remote branch holds is not lost', async ({ openMain, newRepo, needs }) => {
  needs('reflog')
  const repo = newRepo()
  const remote = path.join(newRepo().dir, 'origin.git')
  repo.git('init', '-q', '--bare', remote)
  repo.git('remote', 'add', 'origin', remote)
  repo.write('a.txt', 'one\n')
  repo.commitAll('First')
  repo.write('a.txt', 'two\n')
  repo.commitAll('Pushed')
  repo.git('push', '-q', '-u', 'origin', 'main')
  repo.git('commit', '-q', '--amend', '-m', 'Amended')
  repo.write('a.txt', 'three\n')
  repo.commitAll('Dropped')
  repo.git('reset', '-q', '--hard', 'HEAD~1')
  // git's own answer: the commit before the amend is on origin/main alone, the dropped one nowhere
  expect(repo.git('branch', '--contains', 'origin/main')).toBe('')
  expect(repo.git('branch', '-r', '--contains', 'origin/main').trim()).toBe('origin/main')
  expect(repo.git('for-each-ref', '--contains', 'HEAD@{1}')).toBe('')

  const page = await openMain([repo.dir])
  const box = await palette(page)
  await box.fill('reflog')
  await page.getByRole('option', { name: /reflog/i }).first().click()
  const rows = page.getByTestId('reflog-row')
  await expect(rows.first()).toBeVisible({ timeout: 15000 })
  const lost = rows.filter({ has: page.getByText('only here', { exact: true }) })
  await expect(lost).toHaveCount(1)
  await expect(lost).toContainText('Dropped')
  await expect(rows.filter({ hasText: 'Pushed' })).toHaveCount(1)
  const filter = page.getByText('Only what nothing else reaches')
  await expect(filter).toHaveText(/1$/)
  await filter.click()
  await expect(rows).toHaveCount(1)
  await expect(rows).toContainText('Dropped')
})

for (const size of sizes) {
  test(`at ${size.width} × ${size.height} a commit's files show loading while asked for, and the first commit lists what it added`, async ({ openMain, newRepo, context }) => {
    const { dir } = longNamed(newRepo)
    // the first commit's file list waits until the test lets it through
    let release: () => void = () => {}
    const held = new Promise<void>((resolve) => { release = resolve })
    await context.route('**/__velmor/invoke', async (route) => {
      const body = route.request().postDataJSON() as { cmd?: string }
      if (body.cmd === 'changed_files_in_commit') await held
      return route.continue()
    })
    const page = await openMain([dir])
    await page.setViewportSize(size)
    await showView(page, 'History')
    await page.getByTestId('history-row').filter({ hasText: 'first' }).click()
    await expect(page.getByTestId('commit-subject')).toHaveText('first')
    await expect(page.getByTestId('commit-detail').getByRole('status', { name: 'Loading' })).toBeVisible()
    await expect(page.getByTestId('commit-file-count')).toHaveCount(0)
    release()
    await expect(page.getByTestId('commit-file-count')).toHaveText('1 file')
    await expect(page.getByTestId('commit-file')).toHaveCount(1)
    await expect(page.getByTestId('commit-file')).toContainText('a.txt')
  })
}
