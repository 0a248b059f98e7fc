// The toast notifier: bottom right, at most three visible, four seconds each unless a caller
// says otherwise.
import { useEffect } from "react";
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

function useCarriedToast(): void {
  useEffect(() => {
    let carried: CarriedToast | null = null;
    try {
      const raw = sessionStorage.getItem(carriedKey);
      sessionStorage.removeItem(carriedKey);
      if (raw) carried = JSON.parse(raw) as CarriedToast;
    } catch {
      carried = null;
    }
    if (carried && typeof carried.title === "string" && (carried.kind === "error" || carried.kind === "success" || carried.kind === "info")) {
      toast[carried.kind](carried.title, { description: carried.description });
    }
  }, []);
}

export function Toaster({ theme }: { theme: "light" | "dark" }) {
  useCarriedToast();
  return <Sonner position="bottom-right" visibleToasts={3} duration={4000} theme={theme} richColors closeButton />;
}
