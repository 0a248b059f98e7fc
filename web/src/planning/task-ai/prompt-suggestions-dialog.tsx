// The implementation prompts suggested for one task, each one copyable.
import { Check, Copy } from "lucide-react";
import { useState } from "react";

import { Button } from "@/ui/button";
import { Dialog, DialogContent, DialogFooter } from "@/ui/dialog";
import { toast } from "@/ui/toaster";

import type { PromptSuggestion } from "./task-ai-bridge";

const categories: Record<string, [string, string]> = {
  implementation: ["Implementation", "bg-blue-100 text-blue-800"],
  testing: ["Testing", "bg-green-100 text-green-800"],
  documentation: ["Documentation", "bg-purple-100 text-purple-800"],
  optimization: ["Optimization", "bg-yellow-100 text-yellow-800"],
};

function SuggestionCard({ suggestion }: { suggestion: PromptSuggestion }) {
  const [copied, setCopied] = useState(false);
  const [label, color] = categories[suggestion.category] ?? [suggestion.category, "bg-gray-100 text-gray-800"];
  const copy = async () => {
    try {
      await navigator.clipboard.writeText(suggestion.prompt);
      toast.success("Prompt copied to clipboard");
      setCopied(true);
      window.setTimeout(() => setCopied(false), 2000);
    } catch {
      toast.error("Failed to copy prompt");
    }
  };
  return (
    <div data-prompt-card={suggestion.title} className="space-y-2 border p-3">
      <div className="flex items-center justify-between gap-2">
        <h4 className="font-medium">{suggestion.title}</h4>
        <span className={`px-2 py-0.5 text-xs ${color}`}>{label}</span>
        <button type="button" title={copied ? "Copied!" : "Copy to clipboard"} aria-label="Copy prompt" onClick={copy} className="p-1 hover:bg-accent">
          {copied ? <Check className="h-4 w-4" /> : <Copy className="h-4 w-4" />}
        </button>
      </div>
      <p className="whitespace-pre-wrap text-sm">{suggestion.prompt}</p>
    </div>
  );
}

export interface PromptSuggestionsDialogProps {
  suggestions: PromptSuggestion[];
  open: boolean;
  onOpenChange: (open: boolean) => void;
  onSave?: (suggestions: PromptSuggestion[]) => void;
}

export function PromptSuggestionsDialog({ suggestions, open, onOpenChange, onSave }: PromptSuggestionsDialogProps) {
  return (
    <Dialog open={open} onOpenChange={onOpenChange}>
      <DialogContent
        title="AI Prompt Suggestions"
        description={`Here are ${suggestions.length} implementation prompts generated for your task. Click to copy and use with your preferred AI assistant.`}
        className="max-w-2xl"
      >
        <div className="space-y-3">
          {suggestions.map((s, i) => <SuggestionCard key={i} suggestion={s} />)}
        </div>
        <DialogFooter>
          <p className="mr-auto text-xs text-muted-foreground">Tip: Use these prompts with ChatGPT, Claude, or any AI assistant</p>
          {onSave ? (
            <Button fit onClick={() => { onSave(suggestions); onOpenChange(false); }}>Save to Task</Button>
          ) : null}
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}
