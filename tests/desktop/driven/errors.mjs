// What the windows' pages reported: WebKit writes each page's console to the program's output
// (the program is started with its web console on), and the driver hands that output on.
// Script errors, unhandled rejections and the loads WebKit reports as failed arrive there as
// console errors, from every window of the run, including those already closed. WebKit writes
// such a line in more than one form, so the harness's one parser reads them.
import assert from 'node:assert/strict'
import { CONSOLE_MARK, consoleMessages, programOutput } from './harness.mjs'

/** The console errors every window of the run reported so far, each as its output line. */
export function pageErrors(run) {
  return consoleMessages(run).filter((message) => message.level === 'ERROR').map((message) => message.line)
}

export function noErrorsReported(run) {
  assert.ok(run, 'the program started')
  assert.ok(programOutput(run).includes(CONSOLE_MARK), 'the pages\' console reaches the output')
  assert.deepEqual(pageErrors(run), [], 'errors the pages reported')
}
