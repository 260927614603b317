import { execFileSync } from 'node:child_process'
import { assert, equal, test } from './harness'

// A history of 3 000 commits made in one fast-import run: each appends to log.txt, and every
// hundredth also changes a line of src/app.ts.
function longHistory(dir: string): void {
  let stream = ''
  const app: string[] = Array.from({ length: 40 }, (_, i) => `export const value${i + 1} = ${i + 1}`)
  let log = ''
  for (let n = 1; n <= 3000; n++) {
    log += `entry ${n}\n`
    const files = [`M 100644 inline log.txt\ndata ${Buffer.byteLength(log)}\n${log}\n`]
    if (n % 100 === 0) {
      app[(n / 100) % 40] = `export const value${(n / 100) % 40 + 1} = ${n} // needle ${n}`
      const text = app.join('\n') + '\n'
      files.push(`M 100644 inline src/app.ts\ndata ${Buffer.byteLength(text)}\n${text}\n`)
    }
    const message = `Commit ${n}\n\nWhy commit ${n} was made.\n`
    stream += `commit refs/heads/main\nauthor Ada Lovelace <ada@example.com> ${1700000000 + n * 60} +0000\n` +
      `committer Ada Lovelace <ada@example.com> ${1700000000 + n * 60} +0000\n` +
      `data ${Buffer.byteLength(message)}\n${message}${files.join('')}`
  }
  execFileSync('git', ['fast-import', '--quiet'], { cwd: dir, input: stream, env: { ...process.env, GIT_CONFIG_NOSYSTEM: '1' } })
  execFileSync('git', ['reset', '-q', '--hard', 'main'], { cwd: dir })
}

test('history pages to the end, shows a commit, its diff and blame, and searches', async (t) => {
  const repo = t.repo()
  longHistory(repo.dir)
  const page = await t.open('index.html', { root: repo.dir, view: 'history' })
  const rows = page.getByTestId('history-row')
  await rows.first().waitFor({ timeout: 15000 })
  equal(await rows.first().locator('span.truncate').first().textContent(), 'Commit 3000', 'newest commit first')

  // Scroll until the root commit is in view: the pages load as the list nears its end.
  const list = page.locator('[data-testid="history-list"] [data-row-scroller]')
  const lastSubject = () => page.getByTestId('history-row').last().locator('span.truncate').first().textContent()
  for (let i = 0; i < 300 && (await lastSubject()) !== 'Commit 1'; i++) {
    await list.evaluate((el) => { el.scrollTop = el.scrollHeight })
    await page.waitForTimeout(50)
  }
  equal(await lastSubject(), 'Commit 1', 'the oldest commit at the end')
  const inPage = await rows.count()
  assert(inPage > 0 && inPage < 150, `rows in the page: ${inPage}`)

  // Back to the top, open the newest change of src/app.ts and one file's diff.
  await list.evaluate((el) => { el.scrollTop = 0 })
  await page.getByTestId('history-row').filter({ hasText: 'Commit 3000' }).click()
  await page.getByTestId('commit-detail').waitFor()
  equal(await page.getByTestId('commit-subject').textContent(), 'Commit 3000', 'selected commit')
  equal(await page.getByTestId('commit-body').textContent(), 'Why commit 3000 was made.', 'commit body')
  equal(await page.getByTestId('commit-file-count').textContent(), '2 files', 'files of the commit')
  await page.getByTestId('commit-file').filter({ hasText: 'src/app.ts' }).click()
  // the new side of the one changed line
  await page.locator('.code-line[data-kind="changed"]', { hasText: 'needle 3000' }).first().waitFor({ timeout: 10000 })
  equal(await page.locator('.code-line[data-kind="changed"]').count(), 2, 'changed rows, one per side')

  // Blame beside the code: the author on the first line of every run.
  await page.getByRole('button', { name: 'Who last touched each line' }).click()
  await page.getByTestId('blame-line').first().waitFor({ timeout: 10000 })
  const gutters = await page.getByTestId('blame-gutter').allTextContents()
  equal(gutters.length, 40, 'one row per line')
  assert(gutters[0].includes('Ada Lovelace'), `first gutter: ${gutters[0]}`)
  await page.getByRole('button', { name: 'Who last touched each line' }).click()
  await page.getByRole('button', { name: "Back to the commit's files" }).click()
  await page.getByTestId('commit-detail').waitFor()

  // Searching the files, then the history.
  await page.getByRole('button', { name: 'Search', exact: true }).click()
  await page.getByLabel('Search').fill('needle 2500')
  await page.getByTestId('file-hit').first().waitFor({ timeout: 10000 })
  const hit = await page.getByTestId('file-hit').first().textContent()
  assert(hit?.includes('app.ts') && hit.includes('needle 2500'), `file hit: ${hit}`)
  await page.getByRole('tab', { name: 'In the history' }).click()
  await page.getByTestId('commit-hit').first().waitFor({ timeout: 15000 })
  const commits = await page.getByTestId('commit-hit').allTextContents()
  assert(commits.some((c) => c.includes('Commit 2500')), `commits found: ${commits.join(', ')}`)
  await page.getByTestId('commit-hit').filter({ hasText: 'Commit 2500' }).first().click()
  await page.getByTestId('commit-detail').waitFor()
  equal(await page.getByTestId('commit-subject').textContent(), 'Commit 2500', 'the commit the search found')
}, ['commit_history', 'changed_files_in_commit', 'commit_file_diff', 'blame', 'search_files', 'search_history'])
