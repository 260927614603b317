// What the browser benchmarks' desktop mode (interface/e2e/desktop.ts) uses of the harness.
export interface DesktopRun {
  home: string
  env: Record<string, string>
  browser: import('webdriver').Client
}
export const program: string
export function until<T>(what: string, probe: () => T | Promise<T>, patience?: number): Promise<T>
export function startDesktop(options?: { theme?: string; env?: Record<string, string>; program?: string }): Promise<DesktopRun>
export function stopDesktop(run: DesktopRun): Promise<void>
export function programOutput(run: DesktopRun): string
export function consoleMessages(run: DesktopRun): { level: 'LOG' | 'DEBUG' | 'INFO' | 'WARN' | 'ERROR'; text: string; line: string }[]
