// The root frame around every page: colour theme, session watcher, install banner, the page,
// cookie banner, the toast notifier.
// It also tells the core what only the web view knows: its network state and user agent.
import { StrictMode, useEffect, type ReactNode } from "react";
import { createRoot } from "react-dom/client";

import "@/styles.css";
import { useDesktopAuthCallback } from "@/accounts/use-desktop-callback";
import { invoke } from "@/lib/bridge";
import { setOnline } from "@/lib/platform";
import { Toaster } from "@/ui/toaster";

import { CookieBanner } from "./cookie-banner";
import { useCoreToasts } from "./core-toasts";
import { useCustomTheme } from "./custom-theme";
import { AppLayout } from "./layout/app-layout";
import { SessionProvider } from "./session-provider";
import { PWAInstaller } from "./pwa/pwa-installer";
import { ThemeProvider, useTheme } from "./theme-provider";

function useWebViewReports(): void {
  useEffect(() => {
    const report = () => void setOnline(navigator.onLine).catch(() => undefined);
    report();
    void invoke("plugin:accounts|setUserAgent", { userAgent: navigator.userAgent }).catch(() => undefined);
    window.addEventListener("online", report);
    window.addEventListener("offline", report);
    return () => {
      window.removeEventListener("online", report);
      window.removeEventListener("offline", report);
    };
  }, []);
}

function ToastNotifier() {
  const { resolvedTheme } = useTheme();
  useCoreToasts();
  return <Toaster theme={resolvedTheme} />;
}

export function RootFrame({ children }: { children: ReactNode }) {
  useWebViewReports();
  useDesktopAuthCallback();
  useCustomTheme();
  return (
    <ThemeProvider>
      <SessionProvider>
        <PWAInstaller />
        {children}
        <CookieBanner />
        <ToastNotifier />
      </SessionProvider>
    </ThemeProvider>
  );
}

/** Renders a signed-in page inside the root frame and the signed-in layout into #root. */
export function mountAppPage(page: ReactNode): void {
  mountPage(<AppLayout>{page}</AppLayout>);
}

/** Renders a page inside the root frame into #root. */
export function mountPage(page: ReactNode): void {
  const root = document.getElementById("root");
  if (!root) throw new Error("the page has no #root element");
  createRoot(root).render(
    <StrictMode>
      <RootFrame>{page}</RootFrame>
    </StrictMode>,
  );
}
