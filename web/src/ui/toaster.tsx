// The toast notifier: bottom right, at most three visible, four seconds each unless a caller
// says otherwise.
import { useEffect, useState } from "react";
import { Toaster as Sonner, toast } from "sonner";

export { toast };

const carriedKey = "brindle-carried-toast";

type CarriedToast = { kind: "error" | "success" | "info"; title: string; description?: string };

/**
 * Shows a toast on the next page: each route is its own document, so a toast raised just before
 * moving on would vanish with the page that raised it.
 */
export function toastOnNextPage(kind: CarriedToast["kind"], title: string, description?: string): void {
  try {
    sessionStorage.setItem(carriedKey, JSON.stringify({ kind, title, description }));
  } catch {
    // Without session storage the toast shows on this page only.
  }
  toast[kind](title, { description });
}

function takeCarriedToast(): CarriedToast | null {
  try {
    const raw = sessionStorage.getItem(carriedKey);
    sessionStorage.removeItem(carriedKey);
    const carried: unknown = raw ? JSON.parse(raw) : null;
    if (typeof carried !== "object" || carried === null) return null;
    const { kind, title, description } = carried as Record<string, unknown>;
    if ((kind !== "error" && kind !== "success" && kind !== "info") || typeof title !== "string") return null;
    return { kind, title, description: typeof description === "string" ? description : undefined };
  } catch {
    return null;
  }
}

function useCarriedToast(): void {
  // Taken while rendering, before any effect of this page can leave a toast for the next one.
  const [carried] = useState(takeCarriedToast);
  useEffect(() => {
    if (carried) toast[carried.kind](carried.title, { description: carried.description });
  }, [carried]);
}

export function Toaster({ theme }: { theme: "light" | "dark" }) {
  useCarriedToast();
  return <Sonner position="bottom-right" visibleToasts={3} duration={4000} theme={theme} richColors closeButton />;
}
